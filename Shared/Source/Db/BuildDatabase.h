#pragma once
// Creates a database and runs a schema script on it with the script runner:
// the way the installation database is built for the services, the tests
// and the run script.

#include <string>

// Database is a path (embedded engine) or "host/port:path"; User and
// Password go to CREATE DATABASE (no password: none is sent). Raises
// Exception "<file>:<line>: <message>" for the first statement that fails.
void BuildDatabase(const std::string& database, const std::string& script, const std::string& user,
                   const std::string& password);
