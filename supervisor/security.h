// The supervisor's own security password: a setting kept only as a salted
// crypt(3) hash of the "#"-filled, upper-cased entry.
#pragma once

#include <string>

// Where the hash is kept (the build sets it; see the README).
const char* SecurityPasswordFile();

// The hash in force: the file's, or the one the utility is built with.
std::string SecurityPasswordHash();

// The form that is hashed: filled with "#" to 8 characters, upper-cased.
std::string GateForm(const std::string& entry);

// True when an entry (as typed at the gate) is the security password.
bool CheckSecurityPassword(const std::string& entry);

// A new salted hash of an entry; "" when hashing fails.
std::string HashSecurityPassword(const std::string& entry);

// Sets a new security password from the terminal (menusup --set-password):
// asks for the old one and the new one twice; the exit status.
int SetSecurityPassword();
