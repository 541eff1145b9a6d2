// The audit log: one syslog record for each event of a session, its fields
// as key=value pairs that a log search can use. Records go to the authpriv
// facility (only root reads it: answers may be private), info for the
// ordinary course of a session, notice for what was refused or went wrong.
// Sending never blocks and never fails the program: a missing or full log
// socket drops the record.
#pragma once

#include <string>
#include <vector>

struct AuditField {
  std::string key;
  std::string value;
};

enum AuditLevel {
  AUDIT_INFO = 6,    // session start and end, choices, saves
  AUDIT_NOTICE = 5,  // refusals, wrong passwords, idle logouts
};

// The value as it stands in a record: bare when it is plain, otherwise in
// double quotes with \" \\ and \n, \t, \xNN for control characters and for
// bytes that are not UTF-8, so no value can end a record or start a field.
std::string AuditValue(const std::string& value);

// The text of a record: "event=NAME key=value ...".
std::string AuditText(const std::string& event, const std::vector<AuditField>& fields);

// The whole datagram as syslog(3) sends it to the local socket:
// "<PRI>Mmm dd hh:mm:ss TAG[PID]: TEXT".
std::string AuditDatagram(AuditLevel level, const std::string& tag, long pid, long when, const std::string& text);

// Sends a record with the program's tag (menu, MENUQX, menusup) to the site's
// log socket.
void Audit(AuditLevel level, const char* tag, const std::string& event, const std::vector<AuditField>& fields);

// The fields that say whose session it is: user (from the password
// database, not from USER), tty, client (from SSH_CONNECTION) and session
// (the launcher's process number).
std::vector<AuditField> SessionFields(long session);
