// Whole-file reads and writes on descriptors, retried until done.
#pragma once

#include <string>

// Writes all of a text; false on a short or failed write (errno tells why).
bool WriteAll(int fd, const std::string& text);

// Reads a whole regular file by its system path; false when it cannot.
bool ReadWholeFile(const std::string& path, std::string* bytes);
