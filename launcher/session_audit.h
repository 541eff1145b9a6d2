// The launcher's audit records: the session's start and end, the commands
// it refused to run (-c) and the files it refused.
#pragma once

#include <string>
#include <vector>

// The session starts: the script and menu directory it works with.
void AuditSessionStart(const std::vector<std::string>& menuArgs, const std::string& menuDirectory);

// How the last run of the menu program ended (its exit status).
void AuditRunEnded(int menuStatus);

// The session ends with the launcher's exit status; nothing when it never
// started.
void AuditSessionEnd(int status);

// The launcher was asked to run a command (menu -c COMMAND): refused.
void AuditRefusedCommand(int argc, char** argv);

// A file was refused because of its owner or mode; why is the message the
// user saw.
void AuditRefusedFile(const std::string& why);

// What a status of the launcher says of how the session ended.
std::string HowSessionEnded(int status, int lastMenuStatus);
