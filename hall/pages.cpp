/*
 * Builds the text the hall sends out: JSON for the entry list and for errors, and an HTML page
 * with the entries as a table. A name passes two steps in a fixed order: NameUtf8 turns its bytes
 * into UTF-8, then JsonString or HtmlText escapes that. The functions are plain string builders
 * that share no state. A place is just the position in the vector, so callers must pass the
 * entries best first and from the top.
 */
#include "hall/pages.h"

#include <cstdio>

#include "platform/cp437.h"

namespace kk::hall {

std::string JsonString(std::string_view utf8) {
  std::string out = "\"";
  for (const char ch : utf8) {
    const auto byte = static_cast<unsigned char>(ch);
    if (ch == '"' || ch == '\\') {
      out += '\\';
      out += ch;
    } else if (byte < 0x20 || ch == '<' || ch == '>' || ch == '&') {
      // Also the characters a page could take for markup, should the JSON
      // end up inside one.
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", byte);
      out += escape;
    } else {
      out += ch;
    }
  }
  return out + "\"";
}

// Quotes are escaped too, so the result also fits inside a quoted attribute, as WatchLink uses it.
std::string HtmlText(std::string_view utf8) {
  std::string out;
  for (const char ch : utf8) {
    switch (ch) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += ch;
    }
  }
  return out;
}

std::string NameUtf8(std::string_view cp437) {
  // Control bytes show as the code page's pictures, never as controls.
  std::string out;
  for (const char ch : cp437) {
    char bytes[4];
    const auto code = static_cast<uint8_t>(ch);
    // Codes 0x00 to 0x1F and 0x7F all give U+FFFD, so names that differ only in those look the
    // same.
    const char32_t shown = code < 0x20 || code == 0x7F ? U'\uFFFD' : Cp437ToUnicode(code);
    out.append(bytes, EncodeUtf8(shown, bytes));
  }
  return out;
}

std::string TopJson(const std::vector<Entry>& entries) {
  std::string out = "[";
  for (std::size_t n = 0; n < entries.size(); ++n) {
    const Entry& entry = entries[n];
    if (n > 0) out += ",";
    out += "{\"place\":" + std::to_string(n + 1) + ",\"id\":" + std::to_string(entry.id) +
           ",\"name\":" + JsonString(NameUtf8(entry.name)) +
           ",\"score\":" + std::to_string(entry.score) +
           ",\"submitted\":" + JsonString(entry.submitted) + "}";
  }
  return out + "]\n";
}

std::string ErrorJson(std::string_view reason) {
  return "{\"error\":" + JsonString(reason) + "}\n";
}

namespace {

// The browser game at `site` playing the demo, when there is a site.
std::string WatchLink(std::string_view site, const std::string& id) {
  if (site.empty()) return {};
  // The id needs no escaping because HallPage makes it from a number.
  return "<a href=\"" + HtmlText(site) + "?demo=/api/demos/" + id + "\">watch</a> ";
}

}  // namespace

std::string HallPage(const std::vector<Entry>& entries, std::string_view site) {
  std::string page =
      "<!DOCTYPE html>\n<html lang=\"fi\"><head><meta charset=\"utf-8\">"
      "<title>Kipinäkisa: hall of fame</title></head><body>\n"
      "<h1>Kipinäkisa: hall of fame</h1>\n"
      "<p>Every score here was replayed from its demo's keys.</p>\n"
      "<table>\n<tr><th>#</th><th>Name</th><th>Score</th><th>Date (UTC)</th><th></th></tr>\n";
  for (std::size_t n = 0; n < entries.size(); ++n) {
    const Entry& entry = entries[n];
    const std::string id = std::to_string(entry.id);
    page += "<tr><td>" + std::to_string(n + 1) + "</td><td>" + HtmlText(NameUtf8(entry.name)) +
            "</td><td>" + std::to_string(entry.score) + "</td><td>" + HtmlText(entry.submitted) +
            "</td><td>" + WatchLink(site, id) + "<a href=\"/api/demos/" + id +
            "\">demo</a></td></tr>\n";
  }
  return page + "</table>\n</body></html>\n";
}

}  // namespace kk::hall
