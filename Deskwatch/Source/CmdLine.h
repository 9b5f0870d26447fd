#pragma once
// The process's command line, kept from main's arguments.

#include <string>

// Keeps argv and reads the running executable's path (/proc/self/exe) once.
void InitCmdLine(int argc, char** argv);

// Index 0: the running executable's absolute path (whatever name started it).
// Index n > 0: the n-th argument as the shell passed it (no quotes to take
// off); empty when there are fewer.
std::string GetCmdLineArg(int index);
