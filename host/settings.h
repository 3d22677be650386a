// Build-time settings of tovelwin.
#ifndef TOVELWIN_SETTINGS_H
#define TOVELWIN_SETTINGS_H

// The product's home page, shown as the main frame's title until the script
// sets its own. Override with -DTOVELWIN_HOME_PAGE=... at configure time.
#ifndef TOVELWIN_HOME_PAGE
#define TOVELWIN_HOME_PAGE "https://tovel.example.org/"
#endif

namespace tovelwin {

constexpr const char *kInitialTitle = TOVELWIN_HOME_PAGE;

// Caption of every box that the host shows by itself.
constexpr const char *kBoxCaption = "Tovel";

// When this environment variable is set, the toolkit's log and assertions go
// to standard error and the host never opens a modal box or chooser that
// would wait for a person: the box text goes to standard error instead.
constexpr const char *kLogStderrVariable = "TOVELWIN_LOG_STDERR";

}  // namespace tovelwin

#endif
