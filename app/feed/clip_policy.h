#pragma once

namespace kovra {

// More than this share of a clip must be visible for it to count as on screen.
inline constexpr double kClipOnScreenFraction = 0.65;

inline bool clipOnScreen(double visibleFraction)
{
    return visibleFraction > kClipOnScreenFraction;
}

// Everything that decides whether a clip has a player and whether it plays.
struct ClipConditions
{
    bool active = false;       // the card's list is on screen and its comments are closed
    bool onScreen = false;     // enough of the clip is visible (or the user tapped it)
    bool foreground = true;    // the application's window is active
    bool pausedByUser = false;
    // Its player was released for another clip: no new one until the clip
    // comes back on screen (or is tapped), or clips on screen together beyond
    // the limit would take players from each other without end.
    bool waitingToReturn = false;
};

struct ClipPlan
{
    bool create = false; // make the player if there is none
    bool play = false;   // play it when it is ready; pause it otherwise
};

// Players are made only for clips that are really looked at, and play only
// while nothing hides them and the user has not paused them.
ClipPlan planClip(const ClipConditions &conditions);

// The clip's height for the available width: a vertical 9:16 frame, but no
// taller than the screen leaves below the bars (never below 240).
double clipHeight(double width, double screenHeight, double topInset = 0, double bottomInset = 0);

}
