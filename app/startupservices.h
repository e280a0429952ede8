#pragma once

class App;

// Hands the application object the first windows and the update check of this program, and
// gives it the program's side of the update module (ProgramUpdates) for the run.
void installStartupServices(App& app);
