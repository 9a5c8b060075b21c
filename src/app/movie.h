#pragma once
// Movie playback for the host: the intro before the game and cut scenes
// inside it, played from a file on disk (not through the archives) straight
// onto the screen. A movie ends at its end or when the user releases a key
// or the left or right mouse button over the window; key and button
// releases already waiting when it starts do not end it.
//
// This platform has no movie decoder: a movie file that exists is skipped
// with a log line, as a movie that cannot be played always is.
#include "platform/window.h"

// When "r_windowed" is 0 and the application window exists, the window is
// first made as large as the screen; then the movie plays into rect.
// Returns 1 whenever the player returned; the last two arguments are unused.
int EngIoToolPlayIntroMovie(const char* path, HWND window, RECT& rect, float, int);
// Suspends the renderer and the sound, plays the movie on the application
// window into 0, 0, "r_width", "r_height" (the whole screen, the window made
// as large, when "r_windowed" is 0), then resumes the sound and the
// renderer. Returns 1; the last two arguments are unused.
int EngIoToolPlayMovieInGame(const char* path, float, int);
// MovieReleaseResources().
void EngIoToolMovieReleaseResources();

// Plays the movie into rect (screen coordinates) on window. 0 when path is
// null or empty or the file cannot be opened ("movie not found : '%s'");
// otherwise 1, also when the movie cannot be played (logged).
int PlayIntroMovie(const char* path, HWND window, RECT* rect);
// Releases whatever a movie left behind; nothing is held between movies.
void MovieReleaseResources();
// Logs "DShow error: %x" with code and, for a known display or stream
// failure code, its name on a line of its own. Returns 0.
int MoviePrintErrorCode(long code);
