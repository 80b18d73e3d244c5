// --send URL DEMO: a desktop demo sent to a hall of fame (kipinakisa-hall),
// which replays it and keeps it when its scores are what its keys give.
#pragma once

#include <string>

namespace kk::replay {

// Posts the demo's text to URL's /api/demos and says what the hall answered:
// 0 when it was kept, 65 when the hall refused it (its reason on standard
// error), 69 when the hall could not be reached.
int SendDemo(const std::string& url, const std::string& demo);

}  // namespace kk::replay
