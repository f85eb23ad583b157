#!/usr/bin/python3
"""An independent formatter for the locale tests: Babel (Debian's python3-babel, its own copy
of CLDR) formats the numbers, plural categories, lists and dates it is asked for.

Reads a JSON list of requests on standard input and writes a JSON list of answers, one per
request, in the same order. Each request is a map with "kind" and "locale" (a tag such as
"pt_br"); an answer is a text, a list of texts, or {"error": text}.

  decimal     number (text), places (integer or null: the locale's pattern)
  plural      number (text), places: the CLDR category of the number as it is shown
  categories  the plural categories of the locale, in CLDR order
  list        items, style ("standard" for "and", "or")
  date_pattern  name ("full", "long", "medium", "short"): the locale's date pattern
  time_pattern  name: the locale's time pattern
  skeleton    skeleton: the locale's pattern for it, or null
  datetime    epoch (text), zone, pattern: the moment in that zone by the CLDR pattern
"""
import copy
import datetime
import decimal
import json
import sys

from babel import Locale, dates, lists, numbers

try:
    from zoneinfo import ZoneInfo
except ImportError:  # pragma: no cover
    ZoneInfo = None

decimal.getcontext().prec = 400

ORDER = ["zero", "one", "two", "few", "many", "other"]


def locale_of(tag):
    parts = tag.replace("-", "_").split("_")
    if len(parts) > 1:
        parts[1] = parts[1].upper()
    return Locale.parse("_".join(parts))


def shown(number, places):
    """The number rounded half to even to at most `places` places, trailing zeros dropped."""
    value = decimal.Decimal(number)
    if places is None:
        places = 3
    quantum = decimal.Decimal(1).scaleb(-places)
    value = value.quantize(quantum, rounding=decimal.ROUND_HALF_EVEN)
    if value == 0:
        return decimal.Decimal(0)
    text = format(value, "f")
    if "." in text:
        text = text.rstrip("0").rstrip(".")
    return decimal.Decimal(text)


def answer(request):
    loc = locale_of(request["locale"])
    kind = request["kind"]
    if kind == "decimal":
        places = request.get("places")
        # Babel hands out the locale's own pattern object: changed in place, it would change
        # every later answer of this process.
        pattern = copy.copy(numbers.parse_pattern(loc.decimal_formats[None]))
        if places is not None:
            pattern.frac_prec = (0, places)
        value = shown(request["number"], pattern.frac_prec[1])
        return pattern.apply(value, loc)
    if kind == "plural":
        return loc.plural_form(shown(request["number"], request.get("places")))
    if kind == "categories":
        return [c for c in ORDER if c in loc.plural_form.tags or c == "other"]
    if kind == "list":
        return lists.format_list(request["items"], style=request.get("style", "standard"), locale=loc)
    if kind == "date_pattern":
        return loc.date_formats[request["name"]].pattern
    if kind == "time_pattern":
        return loc.time_formats[request["name"]].pattern
    if kind == "skeleton":
        return loc.datetime_skeletons.get(request["skeleton"]) and str(loc.datetime_skeletons[request["skeleton"]])
    if kind == "datetime":
        zone = ZoneInfo(request["zone"])
        moment = datetime.datetime.fromtimestamp(float(request["epoch"]), tz=zone)
        return dates.format_datetime(moment, request["pattern"], tzinfo=zone, locale=loc)
    raise ValueError("unknown kind " + kind)


def main():
    out = []
    for request in json.load(sys.stdin):
        try:
            out.append(answer(request))
        except Exception as e:  # every failure is an answer of its own
            out.append({"error": "%s: %s" % (type(e).__name__, e)})
    json.dump(out, sys.stdout, ensure_ascii=False)


if __name__ == "__main__":
    main()
