// The menu program's audit records: the choices and the wrong exit
// passwords of a session.
#pragma once

#include <string>
#include <vector>

// Records the option just chosen: its menu's title, its text and the
// commands as handed off, answers put in; final for a "!" option. Nothing
// when the site turned the choice records off.
void RecordChoice(const std::vector<std::string>& commands, bool final);

// Records a wrong exit password (never what was typed).
void RecordWrongExitPassword();
