// What the hall shows: its entries as JSON and as an HTML page. Names are
// code page 437 bytes typed in a game; they go out as UTF-8, escaped for
// the page or the JSON string they land in.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "hall/store.h"

namespace kk::hall {

std::string JsonString(std::string_view utf8);
std::string HtmlText(std::string_view utf8);
// A name typed in the game, as UTF-8.
std::string NameUtf8(std::string_view cp437);

// [{"place":1,"id":7,"name":"...","score":12,"submitted":"..."}, ...]
std::string TopJson(const std::vector<Entry>& entries);
// {"error":"..."}
std::string ErrorJson(std::string_view reason);
// The hall's page: place, name, score, date, a link to the demo and, with a
// `site`, one that watches it in the browser build there.
std::string HallPage(const std::vector<Entry>& entries, std::string_view site);

}  // namespace kk::hall
