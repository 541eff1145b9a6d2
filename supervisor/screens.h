// The four settings screens behind the supervisor's main menu.
#pragma once

// Changes the menu exit password.
void ExitPasswordScreen();

// Changes the tech-support telephone number.
void TechSupportScreen();

// Changes the default user/company and printer names.
void UserPrinterScreen();

// Changes the background, screen saver, delay, menu wrap and bulletin.
void OtherDefaultsScreen();
