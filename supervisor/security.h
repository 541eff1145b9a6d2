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

// True while the password the utility is built with (published in its
// documentation) lets an administrator in.
bool PublishedPasswordInForce();

// A new salted hash of an entry; "" when hashing fails.
std::string HashSecurityPassword(const std::string& entry);

// A line typed at the terminal (UTF-8, or Latin-1 bytes when utf8 is false)
// as the gate reads the same keys: code-page-437 characters. False when a
// character cannot be typed at the gate at all.
bool GateEntryOfLine(const std::string& line, bool utf8, std::string* entry);

// Checks a new security password typed twice as lines; gives the entry to
// hash, or a message saying why it is refused. The limit of 8 characters is
// counted on the converted entry, as the gate counts key presses.
bool NewSecurityPassword(const std::string& first, const std::string& second, bool utf8, std::string* entry,
                         std::string* message);

// Sets a new security password from the terminal (menusup --set-password):
// asks for the old one and the new one twice; the exit status.
int SetSecurityPassword();
