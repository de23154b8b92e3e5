#!/usr/bin/env python3
"""Checks every locale's text source (assets/i18n/<tag>.json) against the coverage table.

The table (coverage_table.json beside this file) says, for each locale, which keys read the same
as another key, which are left open with a candidate text, and how many keys have a text of
their own; it also holds the texts that must be used word for word and the rules for shapes,
quotes, numbers and capitals. For each locale the check recomputes its own, same and open
counts from the files:
  open  the table leaves the cell open and it holds its candidate (the partner key's text, or
        the English text where there is no candidate);
  same  the table pairs the key with a partner and the two texts are equal;
  own   present, and unlike every other key's text in the locale.
It then checks placeholders, plural forms, where English may show through, and the exact texts.
It prints one line per locale and exits with 1 when any locale differs from the table.
"""

import argparse
import json
import re
import sys
from pathlib import Path

HERE = Path(__file__).resolve().parent
DEFAULT_TABLE = HERE / "coverage_table.json"
DEFAULT_I18N = HERE.parent.parent / "assets" / "i18n"
PARAM_RE = re.compile(r"\{([A-Za-z_][A-Za-z0-9_]*)\}")


class TableError(Exception):
    pass


def flatten(obj, problems, english=False, prefix=""):
    """Maps "section03.section03A.portOptional" to its value. Member names lose their markers
    ("name(plural)", "name(code, device)"), so English and locale keys compare by name; a marker
    the text generator would refuse is a problem."""
    out = {}
    for key, value in obj.items():
        name, _, marker = key.partition("(")
        name, marker = name.strip(), marker.rstrip(")").strip()
        path = prefix + name
        if key.startswith("section") and isinstance(value, dict):
            nested = flatten(value, problems, english, path + ".")
            for inner in nested:
                if inner in out:
                    problems.append(f"{inner}: given twice")
            out.update(nested)
            continue
        if isinstance(value, dict) != (marker == "plural"):
            problems.append(f"{path}: a plural text is an object written as {name}(plural)")
        elif marker and marker != "plural" and not english:
            problems.append(f"{path}: only en.json names the order of parameters")
        if path in out:
            problems.append(f"{path}: given twice")
        else:
            out[path] = value
    return out


def kind_of(value):
    if isinstance(value, str):
        return "text"
    if isinstance(value, list) and all(isinstance(v, str) for v in value):
        return "list"
    if isinstance(value, dict) and all(isinstance(v, str) for v in value.values()):
        return "plural"
    return "unsupported value"


def identity(value):
    """What makes two values read alike: the text itself, or the whole list or plural table."""
    return value if isinstance(value, str) else json.dumps(value, sort_keys=True,
                                                           ensure_ascii=False)


def placeholders(text):
    return sorted(PARAM_RE.findall(text))


def named(params):
    return " ".join("{" + p + "}" for p in params) if params else "none"


def shown(value):
    text = json.dumps(value, ensure_ascii=False)
    return text if len(text) <= 80 else text[:77] + '..."'


class Table:
    def __init__(self, data, english):
        self.data = data
        self.english = english
        self.locales = data["locales"]
        self.not_counted = data["notCounted"]
        self.counted = [k for k in english if k not in set(self.not_counted)]
        self.same_as = {}   # locale -> {key: partner}
        self.open = {}      # locale -> {key: candidate key or None (English)}
        for entry in data["sameAs"]:
            for locale in entry["locales"]:
                self.same_as.setdefault(locale, {})[entry["key"]] = entry["partner"]
        for entry in data["open"]:
            for locale in entry["locales"]:
                self.open.setdefault(locale, {})[entry["key"]] = entry["candidate"]
        self.validate()

    def validate(self):
        known = set(self.english)
        named = list(self.not_counted)
        for entry in self.data["sameAs"]:
            named += [entry["key"], entry["partner"]]
        for entry in self.data["open"]:
            named += [entry["key"]] + ([entry["candidate"]] if entry["candidate"] else [])
        for group in ("englishForms", "englishAllowed", "exact", "plurals", "numbers"):
            named += list(self.data[group])
        named += self.data["appName"]["keys"] + self.data["capitals"]["keys"]
        named += self.data["lineBreaks"] + [s["key"] for s in self.data["shapes"]]
        named += [self.data["quotes"]["key"], self.data["quotes"]["quoted"]]
        unknown = sorted(set(named) - known)
        if unknown:
            raise TableError("keys that en.json lacks: " + ", ".join(unknown))
        for locale in self.locales:
            cells = self.data["cells"][locale]
            total = cells["own"] + cells["same"] + cells["open"]
            if total != len(self.counted):
                raise TableError(f"{locale}: the table counts {total} cells, en.json has "
                                 f"{len(self.counted)} counted keys")
            for role, keys in (("same", self.same_as.get(locale, {})),
                               ("open", self.open.get(locale, {}))):
                if len(keys) != cells[role]:
                    raise TableError(f"{locale}: {len(keys)} {role} cells listed, the table "
                                     f"counts {cells[role]}")

    def for_locale(self, group, locale):
        """{key: value} of a per-key, per-locale group of the table."""
        return {key: per[locale] for key, per in self.data[group].items() if locale in per}


class LocaleCheck:
    def __init__(self, table, locale, texts):
        self.table = table
        self.english = table.english
        self.locale = locale
        self.texts = texts
        self.problems = []
        self.missing = []
        self.counts = {"own": 0, "same": 0, "open": 0}

    def problem(self, key, message):
        self.problems.append(f"{key}: {message}")

    def run(self):
        for key in self.texts:
            if key not in self.english:
                self.problem(key, "not a key of en.json")
        for key in self.english:
            if key not in self.texts:
                self.missing.append(key)
            elif kind_of(self.texts[key]) != kind_of(self.english[key]):
                self.problem(key, f"is a {kind_of(self.texts[key])}, English has a "
                                  f"{kind_of(self.english[key])}")
            else:
                self.check_placeholders(key)
        self.classify()
        self.check_english_forms()
        self.check_exact()
        self.check_plurals()
        self.check_shapes()
        self.check_app_name()
        self.check_quotes()
        self.check_numbers()
        self.check_capitals()
        self.check_line_breaks()
        return self

    def present(self, key):
        return key in self.texts and kind_of(self.texts[key]) == kind_of(self.english[key])

    def check_placeholders(self, key):
        value, english = self.texts[key], self.english[key]
        if isinstance(value, str):
            if placeholders(value) != placeholders(english):
                self.problem(key, f"placeholders {named(placeholders(value))}, English has "
                                  f"{named(placeholders(english))}")
        elif isinstance(value, list):
            if len(value) != len(english):
                self.problem(key, f"{len(value)} items, English has {len(english)}")
            elif any(placeholders(a) != placeholders(b) for a, b in zip(value, english)):
                self.problem(key, "an item's placeholders differ from English")
        else:
            for form, text in value.items():
                if placeholders(text) != ["n"]:
                    self.problem(key, f"form {form} has placeholders "
                                      f"{named(placeholders(text))}, each form holds {{n}} once")

    # --- own, same and open ---------------------------------------------------------------

    def components(self):
        """Keys that the table lets read alike in this locale (a key and its partner or its
        candidate, and so on along chains) share one component."""
        parent = {}

        def find(key):
            while parent.get(key, key) != key:
                key = parent[key]
            return key

        links = list(self.table.same_as.get(self.locale, {}).items())
        links += [(k, c) for k, c in self.table.open.get(self.locale, {}).items() if c]
        for a, b in links:
            parent[find(a)] = find(b)
        return find

    def classify(self):
        same_as = self.table.same_as.get(self.locale, {})
        open_cells = self.table.open.get(self.locale, {})
        component = self.components()
        by_value = {}
        for key in self.english:
            if self.present(key):
                by_value.setdefault(identity(self.texts[key]), []).append(key)
        clashing = set()
        for keys in by_value.values():
            if len({component(k) for k in keys}) > 1:
                clashing.update(keys)
                self.problems.append(f"{', '.join(keys)}: read alike "
                                     f"({shown(self.texts[keys[0]])})")
        for key in self.table.counted:
            if not self.present(key):
                continue
            value = self.texts[key]
            if key in same_as:
                partner = same_as[key]
                if self.present(partner) and value == self.texts[partner]:
                    self.counts["same"] += 1
                    continue
                if self.present(partner):
                    self.problem(key, f"should read as {partner} "
                                      f"({shown(self.texts[partner])}), reads {shown(value)}")
            elif key in open_cells:
                candidate_key = open_cells[key]
                if candidate_key is None:
                    candidate, source = self.english[key], "the English text"
                else:
                    candidate, source = self.texts.get(candidate_key), candidate_key
                if value == candidate:
                    self.counts["open"] += 1
                    continue
                if candidate is not None:
                    self.problem(key, f"open cell reads {shown(value)}, not its candidate "
                                      f"{source} ({shown(candidate)})")
            else:
                self.check_not_english(key)
            if key not in clashing:
                self.counts["own"] += 1

    def check_not_english(self, key):
        value, english = self.texts[key], self.english[key]
        allowed = (self.locale in self.table.data["englishForms"].get(key, [])
                   or self.locale in self.table.data["englishAllowed"].get(key, []))
        if allowed:
            return
        if value == english:
            self.problem(key, f"reads as English ({shown(value)})")
        elif isinstance(value, dict):
            for form, text in value.items():
                if text in english.values():
                    self.problem(key, f"form {form} reads as English ({shown(text)})")

    # --- exact texts, shapes and marks ----------------------------------------------------

    def check_english_forms(self):
        for key, locales in self.table.data["englishForms"].items():
            if self.locale in locales and self.present(key) and \
                    self.texts[key] != self.english[key]:
                self.problem(key, f"keeps the English form {shown(self.english[key])}, reads "
                                  f"{shown(self.texts[key])}")

    def check_exact(self):
        for key, expected in self.table.for_locale("exact", self.locale).items():
            if self.present(key) and self.texts[key] != expected:
                self.problem(key, f"reads {shown(self.texts[key])}, must be {shown(expected)}")

    def check_plurals(self):
        for key, row in self.table.for_locale("plurals", self.locale).items():
            if not self.present(key):
                continue
            value = self.texts[key]
            expected = set(row["forms"]) | set(row["unshown"])
            if set(value) != expected:
                order = ["zero", "one", "two", "few", "many", "other"]
                self.problem(key, "plural forms " + " ".join(f for f in order if f in value) +
                             ", must be " + " ".join(f for f in order if f in expected))
            for form, text in row["forms"].items():
                if form in value and value[form] != text:
                    self.problem(key, f"form {form} reads {shown(value[form])}, must be "
                                      f"{shown(text)}")

    def check_shapes(self):
        for rule in self.table.data["shapes"]:
            key = rule["key"]
            if self.locale not in rule["locales"] or not self.present(key):
                continue
            value = self.texts[key]
            if "startsWith" in rule and not value.startswith(rule["startsWith"]):
                self.problem(key, f"must start with {shown(rule['startsWith'])}, reads "
                                  f"{shown(value)}")
            if "endsWith" in rule and not value.endswith(rule["endsWith"]):
                self.problem(key, f"must end with {shown(rule['endsWith'])}, reads "
                                  f"{shown(value)}")
            if "notEndsWith" in rule and value.endswith(rule["notEndsWith"]):
                self.problem(key, f"must not end with {shown(rule['notEndsWith'])}, reads "
                                  f"{shown(value)}")

    def check_app_name(self):
        rules = self.table.data["appName"]
        name = rules["name"]
        for key in rules["keys"]:
            if not self.present(key):
                continue
            without = self.locale in rules["without"].get(key, [])
            if without and name in self.texts[key]:
                self.problem(key, f"is worded without {shown(name)} in this locale")
            elif not without and name not in self.texts[key]:
                self.problem(key, f"must name the app as {shown(name)}")

    def check_quotes(self):
        rule = self.table.data["quotes"]
        key, quoted = rule["key"], rule["quoted"]
        if not (self.present(key) and self.present(quoted)):
            return
        opening, closing = rule["marks"].get(self.locale, rule["marks"]["*"])
        wanted = opening + self.texts[quoted] + closing
        if wanted not in self.texts[key]:
            self.problem(key, f"must quote {quoted} as {shown(wanted)}, reads "
                              f"{shown(self.texts[key])}")

    def check_numbers(self):
        for key, numbers in self.table.data["numbers"].items():
            if self.present(key):
                for number in numbers:
                    if number not in self.texts[key]:
                        self.problem(key, f"must keep the number {number}")

    def check_capitals(self):
        rule = self.table.data["capitals"]
        if self.locale not in rule["locales"]:
            return
        for key in rule["keys"]:
            if self.present(key):
                value = self.texts[key]
                if value != value.upper() or value == value.lower():
                    self.problem(key, f"must be in capitals, reads {shown(value)}")

    def check_line_breaks(self):
        for key in self.table.data["lineBreaks"]:
            if self.present(key):
                wanted = self.english[key].count("\n")
                if self.texts[key].count("\n") != wanted:
                    self.problem(key, f"has {self.texts[key].count(chr(10))} line breaks, "
                                      f"English has {wanted}")

    # --- report ----------------------------------------------------------------------------

    def differences(self):
        # The missing keys come last: a file being filled in lacks many, and what is wrong with
        # the keys it holds matters more.
        found = list(self.problems)
        if self.missing:
            found.append(f"missing ({len(self.missing)}): " + " ".join(self.missing))
        return found

    def line(self):
        wanted = self.table.data["cells"][self.locale]
        counts = self.counts
        text = f"{self.locale}: own {counts['own']} same {counts['same']} open {counts['open']}"
        differences = self.differences()
        if counts != wanted:
            text += f" (table: own {wanted['own']} same {wanted['same']} open {wanted['open']})"
            if not differences:
                differences = ["the counts differ from the table"]
        if not differences:
            return text + " — ok", differences
        return text + " — differs: " + "; ".join(differences), differences


def load_json(path, problems=None):
    """The file's object. A key given twice in one object, which the reader would silently
    settle for the last one, is a problem."""
    def pairs(items):
        obj = {}
        for key, value in items:
            if key in obj and problems is not None:
                problems.append(f"{key}: given twice in one object")
            obj[key] = value
        return obj

    with open(path, encoding="utf-8") as f:
        obj = json.load(f, object_pairs_hook=pairs)
    if not isinstance(obj, dict):
        raise ValueError(f"{path.name} holds no object of texts")
    return obj


def main(argv=None):
    parser = argparse.ArgumentParser(
        description="Check the locale text sources against the coverage table: one line per "
                    "locale, exit status 1 when any locale differs from the table.")
    parser.add_argument("--i18n", type=Path, default=DEFAULT_I18N, metavar="DIR",
                        help="folder of en.json and the <tag>.json files (default: the "
                             "repository's assets/i18n)")
    parser.add_argument("--table", type=Path, default=DEFAULT_TABLE, metavar="FILE",
                        help="the coverage table (default: coverage_table.json beside this "
                             "script)")
    parser.add_argument("--locale", action="append", metavar="TAG",
                        help="check only this locale (may be given more than once)")
    parser.add_argument("-v", "--verbose", action="store_true",
                        help="also list every differing cell on a line of its own")
    args = parser.parse_args(argv)
    if hasattr(sys.stdout, "reconfigure"):
        sys.stdout.reconfigure(encoding="utf-8")

    try:
        english_problems = []
        english = flatten(load_json(args.i18n / "en.json", english_problems), english_problems,
                          english=True)
        if english_problems:
            raise TableError("en.json: " + "; ".join(english_problems))
        table = Table(load_json(args.table), english)
    except (OSError, ValueError, KeyError, TableError) as error:
        print(f"cannot check: {error}", file=sys.stderr)
        return 2
    locales = table.locales
    if args.locale:
        unknown = [tag for tag in args.locale if tag not in locales]
        if unknown:
            print(f"unknown locale: {' '.join(unknown)}", file=sys.stderr)
            return 2
        locales = [tag for tag in locales if tag in args.locale]

    failed = False
    for locale in locales:
        problems = []
        try:
            texts = flatten(load_json(args.i18n / f"{locale}.json", problems), problems)
        except (OSError, ValueError) as error:
            print(f"{locale}: cannot read {locale}.json — {error}")
            failed = True
            continue
        check = LocaleCheck(table, locale, texts)
        check.problems += problems
        line, differences = check.run().line()
        print(line)
        if args.verbose:
            for difference in differences:
                print("    " + difference)
        failed = failed or bool(differences)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
