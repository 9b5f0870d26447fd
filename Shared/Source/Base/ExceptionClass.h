#pragma once
// The readable class name of an exception, for log texts that name it.

#include <exception>
#include <string>

std::string ExceptionClassName(const std::exception& e);

// The whole message: Exception's own text, also past a NUL byte; what()
// of any other exception.
std::string ExceptionMessage(const std::exception& e);

// The message without a leading "BUGCHECK: ", for texts that wrap it again.
std::string MessageWithoutBugCheck(const std::exception& e);
