#pragma once

class App;

// Hands the application object the first windows and the update check of this program.
void installStartupServices(App& app);
