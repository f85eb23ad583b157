/*
 * Scans a JSON text once, tracking whether it is inside a string, and builds a second buffer with
 * the Unicode escapes decoded. The input is swapped with that buffer only at the end, which is why
 * a throw on a bad surrogate leaves it as it was.
 */
#include "Quorix/JSON/Unicode.hpp"

#include <cstdio>
#include <stdexcept>

#include "Quorix/Text.hpp"

namespace Quorix::JSON::Unicode {
namespace {

using Text::hex_value;

// The code point of the escape \uXXXX at text[i] (text[i] is the backslash), or -1.
long escape_at(const std::string& text, std::size_t i) {
  // The length test comes first, so a position at or past the end gives -1 without a read; the
  // search for a tail surrogate at i + 6 relies on this.
  if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u') return -1;
  long n = 0;
  for (std::size_t k = i + 2; k < i + 6; ++k) {
    int h = hex_value(text[k]);
    if (h < 0) return -1;
    n = n * 16 + h;
  }
  return n;
}

[[noreturn]] void fail(const char* format, unsigned n) {
  char buf[96];
  std::snprintf(buf, sizeof buf, format, n);
  throw std::runtime_error(buf);
}

}  // namespace

void append_utf8(std::string& out, unsigned cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::size_t replace_unicode_escapes_with_utf8(std::string& text) {
  if (text.find("\\u") == std::string::npos) return 0;
  std::string out;
  out.reserve(text.size());
  std::size_t count = 0;
  bool in_string = false;
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n) {
    char c = text[i];
    if (!in_string) {
      // Outside strings a backslash is no escape; the parser refuses it as it stands.
      if (c == '"') in_string = true;
      out += c;
      ++i;
      continue;
    }
    if (c == '"') {
      in_string = false;
      out += c;
      ++i;
      continue;
    }
    if (c != '\\') {
      out += c;
      ++i;
      continue;
    }
    long cp = escape_at(text, i);
    if (cp < 0) {
      // Any other escape, \\ included, is copied whole so that its second character is
      // never taken for the start of an escape.
      out += c;
      if (i + 1 < n) out += text[i + 1];
      // After a lone backslash at the end of the text this steps past n, which simply ends the
      // loop.
      i += 2;
      continue;
    }
    unsigned u = static_cast<unsigned>(cp);
    // The mask drops the low ten bits, so all of DC00-DFFF compares equal to DC00. A tail that
    // follows its lead is consumed together with it below, so one met here has no lead.
    if ((u & SURROGATE_MASK_) == TAIL_SURROGATE_MIN_) {
      fail("Unpaired tail surrogate \\u%04X in the JSON text", u);
    }
    if ((u & SURROGATE_MASK_) == LEAD_SURROGATE_MIN_) {
      long tail = escape_at(text, i + 6);
      if (tail < 0) {
        if (i + 8 <= n && text.compare(i + 6, 2, "\\u") == 0)
          fail("Lead surrogate \\u%04X before a malformed escape", u);
        fail("Lead surrogate \\u%04X without a tail surrogate", u);
      }
      unsigned t = static_cast<unsigned>(tail);
      if ((t & SURROGATE_MASK_) != TAIL_SURROGATE_MIN_) {
        fail("Lead surrogate \\u%04X without a tail surrogate", u);
      }
      // Each half carries ten bits. For D83D DE00: 0x3D << 10 is 0xF400, the tail adds 0x200, and
      // with 0x10000 the result is 0x1F600.
      append_utf8(out, 0x10000 + ((u - LEAD_SURROGATE_MIN_) << 10) + (t - TAIL_SURROGATE_MIN_));
      count += 2;
      i += 12;
      continue;
    }
    if (u < 32 || u == BACKSLASH_ORD_ || u == DOUBLE_QUOTE_ORD_) {
      // An escape copied as it stands is not counted as a replacement.
      out.append(text, i, 6);
    } else {
      append_utf8(out, u);
      ++count;
    }
    i += 6;
  }
  text.swap(out);
  return count;
}

}  // namespace Quorix::JSON::Unicode
