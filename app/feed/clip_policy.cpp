#include "clip_policy.h"

#include <algorithm>

namespace kovra {

ClipPlan planClip(const ClipConditions &c)
{
    const bool looked = c.active && c.onScreen && c.foreground;
    return ClipPlan{looked && !c.waitingToReturn, looked && !c.pausedByUser};
}

double clipHeight(double width, double screenHeight, double topInset, double bottomInset)
{
    // What the window keeps for its bars and the card for its strips around the clip.
    const double room = screenHeight - 48 - 48 - topInset - bottomInset - 112;
    return std::min(width * 16 / 9, std::max(240.0, room));
}

}
