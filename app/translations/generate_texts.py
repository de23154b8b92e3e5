#!/usr/bin/env python3
"""Turns the text sources assets/i18n/<tag>.json into C++ text classes.

  generate_texts.py english <en.json> <out-dir>
      writes translations.h/.cpp (the English base classes) and tr.h/.cpp (the QObject that
      gives views their texts) into <out-dir>.
  generate_texts.py locale <en.json> <tag.json> <tag> <out.cpp>
      writes one locale module: classes that override the texts the locale translates.

Source format: an object of members and sections. A key starting with "section" is a section
(an object of the same kind, nested sections allowed). Any other key is a text member:
  "name": "text with {param}"         a plain text, or a text with parameters
  "name(code, device)": "..."          the parameter order, when it is not the order of appearance
  "name(plural)": {"one": ..., "other": ...}   a plural text with the count {n}
  "name": ["a", "b"]                   a list of texts
Only the English source names parameter orders; a locale writes the plain member name.
Code reads each section by its name in SECTION_NAMES (texts->pairing().pairWith(device)); a
new section needs a name there.
"""

import json
import re
import sys
from pathlib import Path

INT_PARAMS = {"count", "code", "port", "n"}
PLURAL_FORMS = ["zero", "one", "two", "few", "many", "other"]
PARAM_RE = re.compile(r"\{([A-Za-z_][A-Za-z0-9_]*)\}")
KEY_RE = re.compile(r"^([A-Za-z_][A-Za-z0-9_]*)(?:\(([^)]*)\))?$")
CPP_KEYWORDS = {"delete", "default", "new", "class", "namespace", "operator", "template",
                "this", "union", "switch", "case", "do", "for", "while", "if", "else", "return",
                "public", "private", "protected", "virtual", "friend", "signals", "slots", "emit"}


class SourceError(Exception):
    pass


class Member:
    def __init__(self, name, kind, value, params):
        self.name = name          # C++ member name
        self.kind = kind          # "text", "plural" or "list"
        self.value = value        # str, dict of forms, or list of str
        self.params = params      # list of parameter names (texts only)


class Section:
    def __init__(self, name, path):
        self.name = name          # "section03A"; "" for the root
        self.path = path          # accessor chain from the root, e.g. ["section09", "section09A"]
        self.members = []
        self.children = []

    @property
    def class_suffix(self):
        return "Section" + self.name[len("section"):] if self.name else ""

    def keeps_root(self):
        return bool(self.children) or any(m.kind == "plural" for m in self.members)

    def walk(self):
        yield self
        for child in self.children:
            yield from child.walk()


def parse_key(key):
    match = KEY_RE.match(key)
    if not match:
        raise SourceError(f"bad key {key!r}")
    name, modifier = match.group(1), match.group(2)
    if name in CPP_KEYWORDS:
        raise SourceError(f"member name {name!r} is a reserved word")
    return name, modifier


def parse_section(obj, name, path, english=True):
    section = Section(name, path)
    for key, value in obj.items():
        if key.startswith("section"):
            if not isinstance(value, dict):
                raise SourceError(f"section {key} must be an object")
            section.children.append(parse_section(value, key, path + [key], english))
            continue
        member_name, modifier = parse_key(key)
        if isinstance(value, list):
            if not all(isinstance(v, str) for v in value):
                raise SourceError(f"{key}: a list holds texts only")
            section.members.append(Member(member_name, "list", value, []))
        elif isinstance(value, dict):
            if modifier != "plural":
                raise SourceError(f"{key}: a plural text is written as name(plural)")
            unknown = set(value) - set(PLURAL_FORMS)
            if unknown:
                raise SourceError(f"{key}: unknown plural forms {sorted(unknown)}")
            section.members.append(Member(member_name, "plural", value, ["n"]))
        elif isinstance(value, str):
            found = list(dict.fromkeys(PARAM_RE.findall(value)))
            if modifier:
                if not english:
                    raise SourceError(f"{key}: only the English source names parameter orders")
                params = [p.strip() for p in modifier.split(",") if p.strip()]
                if sorted(params) != sorted(found):
                    raise SourceError(f"{key}: parameter list {params} does not match {found}")
            else:
                params = found
            section.members.append(Member(member_name, "text", value, params))
        else:
            raise SourceError(f"{key}: unsupported value")
    return section


def load(path, english):
    with open(path, encoding="utf-8") as f:
        return parse_section(json.load(f), "", [], english)


# --- C++ output helpers ---------------------------------------------------------------------

def cpp_string(text):
    escaped = (text.replace("\\", "\\\\").replace('"', '\\"').replace("\n", "\\n")
               .replace("\t", "\\t"))
    return f'QStringLiteral("{escaped}")'


def text_expression(text, allowed_params):
    """The C++ expression that joins a text's fixed pieces and its parameter values."""
    pieces = []
    pos = 0
    for match in PARAM_RE.finditer(text):
        if match.start() > pos:
            pieces.append(cpp_string(text[pos:match.start()]))
        param = match.group(1)
        if param not in allowed_params:
            raise SourceError(f"unknown parameter {{{param}}} in {text!r}")
        pieces.append(f"QString::number({param})" if param in INT_PARAMS else param)
        pos = match.end()
    if pos < len(text) or not pieces:
        pieces.append(cpp_string(text[pos:]))
    if len(pieces) == 1 and pieces[0] in allowed_params and pieces[0] not in INT_PARAMS:
        return f"QString({pieces[0]})"
    return " + ".join(pieces) if len(pieces) > 1 else pieces[0]


def signature(member):
    if member.kind == "plural":
        return "int n"
    return ", ".join(("int " if p in INT_PARAMS else "const QString& ") + p
                     for p in member.params)


def return_type(member):
    return "QStringList" if member.kind == "list" else "QString"


def body(member, value):
    if member.kind == "list":
        items = ", ".join(cpp_string(v) for v in value)
        return f"return QStringList{{{items}}};"
    if member.kind == "plural":
        forms = []
        for form in PLURAL_FORMS:
            text = text_expression(value[form], {"n"}) if form in value else "std::nullopt"
            forms.append(f".{form} = {text}")
        return f"return pluralText(m_root.metadata(), n, PluralForms{{{', '.join(forms)}}});"
    return f"return {text_expression(value, set(member.params))};"


def class_name(section, suffix=""):
    return "Translations" + section.class_suffix + suffix


def accessor(section):
    return section.name


# The name that code reads each group by, so a call says what it asks for. The source keys stay
# "sectionNN" (the exported files keep that form); the sectionNN() accessors stay as well.
SECTION_NAMES = {
    "section01": "navigation",
    "section02": "captureTab",
    "section03": "devicesTab",
    "section03A": "addDeviceDialog",
    "section04": "pairing",
    "section05": "imageViewer",
    "section06": "gallery",
    "section06A": "emptyGallery",
    "section06B": "filter",
    "section06C": "trash",
    "section06D": "viewerActions",
    "section07": "crop",
    "section08": "settingsPage",
    "section09": "networkDialog",
    "section09A": "portAndDiscovery",
    "section09A1": "portField",
    "section09A2": "multicast",
    "section09A3": "mdnsAndScan",
    "section10": "colorDialog",
    "section11": "languageChoice",
    "section12": "aboutPage",
    "section13": "notices",
    "section14": "selection",
    "section15": "diagnostics",
    "section16": "welcome",
    "section17": "tray",
    "section18": "common",
    "section19": "appearance",
    "section20": "settingsSwitches",
    "section21": "settingsLinks",
    "section22": "captureErrors",
    "section23": "devicePermissions",
    "section24": "pairingErrors",
    "section25": "serverNotices",
}


def named_accessor(section):
    name = SECTION_NAMES.get(section.name)
    if not name:
        raise SourceError(f"section {section.name} has no name in SECTION_NAMES")
    return name


def check_section_names(root):
    """Every group has a name, unlike its siblings' and its owner's members."""
    for section in root.walk():
        names = [named_accessor(child) for child in section.children]
        clashes = (set(names) & {m.name for m in section.members}) | {
            n for n in names if names.count(n) > 1}
        if clashes:
            raise SourceError(f"group names {sorted(clashes)} clash in "
                              f"{section.name or 'the root'}")


def post_order(section):
    for child in section.children:
        yield from post_order(child)
    yield section


def named_accessor_line(child):
    return (f"    const {class_name(child)}& {named_accessor(child)}() const "
            f"{{ return {accessor(child)}(); }}\n")


HEADER_NOTE = "// Generated from the text sources in assets/i18n; edit those, not this file.\n"


# --- English base -----------------------------------------------------------------------------

def english_header(root):
    out = [HEADER_NOTE, "#pragma once\n\n",
           '#include "foundation/i18n/translation_metadata.h"\n\n',
           "#include <QString>\n#include <QStringList>\n\n#include <memory>\n\n",
           "namespace gp {\n\nclass Translations;\n\n"]
    for section in post_order(root):
        if not section.name:
            continue
        name = class_name(section)
        out.append(f"class Q_DECL_EXPORT {name} {{\npublic:\n")
        if section.keeps_root():
            out.append(f"    explicit {name}(const Translations& root);\n")
        else:
            out.append(f"    {name}() = default;\n")
        out.append(f"    virtual ~{name}();\n")
        out.append(f"    {name}(const {name}&) = delete;\n")
        out.append(f"    {name}& operator=(const {name}&) = delete;\n\n")
        for m in section.members:
            out.append(f"    virtual {return_type(m)} {m.name}({signature(m)}) const;\n")
        for child in section.children:
            out.append(f"    const {class_name(child)}& {accessor(child)}() const;\n")
            out.append(named_accessor_line(child))
        if section.children or section.keeps_root():
            out.append("\nprotected:\n")
        for child in section.children:
            out.append(f"    virtual std::unique_ptr<{class_name(child)}> "
                       f"create{child.class_suffix}() const;\n")
        if section.keeps_root():
            out.append("    const Translations& m_root;\n")
        if section.children:
            out.append("\nprivate:\n")
            for child in section.children:
                out.append(f"    mutable std::unique_ptr<{class_name(child)}> m_{child.name};\n")
        out.append("};\n\n")
    out.append("// The English texts, and the base that every other locale's texts extend.\n")
    out.append("class Q_DECL_EXPORT Translations {\npublic:\n")
    out.append("    explicit Translations(PluralRule pluralRule = {}, TextOverrides overrides = {});\n")
    out.append("    virtual ~Translations();\n")
    out.append("    Translations(const Translations&) = delete;\n")
    out.append("    Translations& operator=(const Translations&) = delete;\n\n")
    out.append("    const TranslationMetadata& metadata() const { return m_metadata; }\n")
    out.append("    const Translations& root() const { return *this; }\n\n")
    for m in root.members:
        out.append(f"    virtual {return_type(m)} {m.name}({signature(m)}) const;\n")
    for child in root.children:
        out.append(f"    const {class_name(child)}& {accessor(child)}() const;\n")
        out.append(named_accessor_line(child))
    out.append("\nprotected:\n")
    out.append("    Translations(AppLocale locale, PluralRule pluralRule, TextOverrides overrides);\n")
    for child in root.children:
        out.append(f"    virtual std::unique_ptr<{class_name(child)}> "
                   f"create{child.class_suffix}() const;\n")
    out.append("\nprivate:\n    TranslationMetadata m_metadata;\n")
    for child in root.children:
        out.append(f"    mutable std::unique_ptr<{class_name(child)}> m_{child.name};\n")
    out.append("};\n\n} // namespace gp\n")
    return "".join(out)


def lazy_accessor(owner, child, root_arg):
    return (f"const {class_name(child)}& {owner}::{accessor(child)}() const {{\n"
            f"    if (!m_{child.name})\n        m_{child.name} = create{child.class_suffix}();\n"
            f"    return *m_{child.name};\n}}\n\n"
            f"std::unique_ptr<{class_name(child)}> {owner}::create{child.class_suffix}() const {{\n"
            f"    return std::make_unique<{class_name(child)}>({root_arg if child.keeps_root() else ''});\n"
            f"}}\n\n")


def english_source(root):
    out = [HEADER_NOTE, '#include "texts/translations.h"\n\n',
           '#include "foundation/i18n/plural_rules.h"\n\n', "namespace gp {\n\n"]
    for section in root.walk():
        if not section.name:
            continue
        name = class_name(section)
        if section.keeps_root():
            out.append(f"{name}::{name}(const Translations& root) : m_root(root) {{}}\n")
        out.append(f"{name}::~{name}() = default;\n\n")
        for m in section.members:
            out.append(f"{return_type(m)} {name}::{m.name}({signature(m)}) const {{\n"
                       f"    {body(m, m.value)}\n}}\n\n")
        for child in section.children:
            out.append(lazy_accessor(name, child, "m_root"))
    out.append("Translations::Translations(PluralRule pluralRule, TextOverrides overrides)\n"
               "    : Translations(AppLocale::en, std::move(pluralRule), std::move(overrides)) {}\n\n"
               "Translations::Translations(AppLocale locale, PluralRule pluralRule,\n"
               "                           TextOverrides overrides)\n"
               "    : m_metadata{locale, std::move(overrides), std::move(pluralRule)} {}\n\n"
               "Translations::~Translations() = default;\n\n")
    for m in root.members:
        out.append(f"{return_type(m)} Translations::{m.name}({signature(m)}) const {{\n"
                   f"    {body(m, m.value)}\n}}\n\n")
    for child in root.children:
        out.append(lazy_accessor("Translations", child, "root()"))
    out.append("} // namespace gp\n")
    return "".join(out)


def all_members(root):
    for section in root.walk():
        for m in section.members:
            yield section, m


def tr_header(root):
    out = [HEADER_NOTE, "#pragma once\n\n", '#include "foundation/i18n/locale_settings.h"\n\n',
           "#include <QLocale>\n#include <QObject>\n#include <QStringList>\n\n",
           "namespace gp {\n\n",
           "// The texts of the current locale for views: every plain text is a property that\n"
           "// changes with the locale; texts with parameters and plural texts are invokable.\n",
           "class Tr : public QObject {\n    Q_OBJECT\n",
           "    Q_PROPERTY(QString languageTag READ languageTag NOTIFY changed FINAL)\n"]
    for _, m in all_members(root):
        if m.kind == "list" or not m.params:
            out.append(f"    Q_PROPERTY({return_type(m)} {m.name} READ {m.name} NOTIFY changed FINAL)\n")
    out.append("public:\n    explicit Tr(LocaleSettings& settings, QObject* parent = nullptr);\n"
               "    explicit Tr(QObject* parent = nullptr);\n\n"
               "    QString languageTag() const;\n    QLocale locale() const;\n\n")
    for _, m in all_members(root):
        prefix = "Q_INVOKABLE " if m.params else ""
        out.append(f"    {prefix}{return_type(m)} {m.name}({signature(m)}) const;\n")
    out.append("\nsignals:\n    // The locale or its texts changed: every text may read differently.\n"
               "    void changed();\n\nprivate:\n    LocaleSettings& m_settings;\n};\n\n"
               "} // namespace gp\n")
    return "".join(out)


def tr_source(root):
    out = [HEADER_NOTE, '#include "texts/tr.h"\n\n', '#include "texts/translations.h"\n\n',
           "namespace gp {\n\n",
           "Tr::Tr(LocaleSettings& settings, QObject* parent) : QObject(parent), m_settings(settings) {\n"
           "    connect(&m_settings, &LocaleSettings::translationsChanged, this, &Tr::changed);\n}\n\n"
           "Tr::Tr(QObject* parent) : Tr(localeSettings(), parent) {}\n\n"
           "QString Tr::languageTag() const { return localeLanguageTag(m_settings.currentAppLocale()); }\n\n"
           "QLocale Tr::locale() const { return toQLocale(m_settings.currentAppLocale()); }\n\n"]
    for section, m in all_members(root):
        chain = "".join(f".{p}()" for p in section.path)
        chain = "->" + chain[1:] + "." if chain else "->"
        args = "n" if m.kind == "plural" else ", ".join(m.params)
        out.append(f"{return_type(m)} Tr::{m.name}({signature(m)}) const {{\n"
                   f"    return m_settings.currentTranslations(){chain}{m.name}({args});\n}}\n\n")
    out.append("} // namespace gp\n")
    return "".join(out)


# --- locale modules ---------------------------------------------------------------------------

def find_section(english, path):
    section = english
    for name in path:
        matches = [c for c in section.children if c.name == name]
        if not matches:
            raise SourceError(f"unknown section {'.'.join(path)}")
        section = matches[0]
    return section


def check_locale(english, locale):
    for section in locale.walk():
        base = find_section(english, section.path)
        by_name = {m.name: m for m in base.members}
        for m in section.members:
            if m.name not in by_name:
                raise SourceError(f"unknown member {m.name} in {section.name or 'the root'}")
            base_member = by_name[m.name]
            if base_member.kind != m.kind:
                raise SourceError(f"{m.name} must be a {base_member.kind}")
            if m.kind == "text":
                extra = set(m.params) - set(base_member.params)
                if extra:
                    raise SourceError(f"{m.name}: unknown parameters {sorted(extra)}")
            if m.kind == "list" and len(m.value) != len(base_member.value):
                raise SourceError(f"{m.name}: the list must have {len(base_member.value)} items")


def locale_source(english, locale, tag):
    check_locale(english, locale)
    suffix = "".join(part[:1].upper() + part[1:] for part in tag.split("-"))
    enum_value = tag.split("-")[0] + "".join(p[:1].upper() + p[1:] for p in tag.split("-")[1:])
    translated = {}
    for section in locale.walk():
        translated[tuple(section.path)] = {m.name: m for m in section.members}
    out = [HEADER_NOTE, '#include "texts/translations.h"\n\n',
           '#include "foundation/i18n/plural_rules.h"\n',
           '#include "foundation/i18n/text_module.h"\n\n', "namespace gp {\nnamespace {\n\n"]
    for section in post_order(english):
        if not section.name:
            continue
        base = class_name(section)
        name = class_name(section, suffix)
        own = translated.get(tuple(section.path), {})
        out.append(f"class {name} final : public {base} {{\npublic:\n")
        if section.keeps_root():
            out.append(f"    using {base}::{base};\n")
        for m in section.members:
            if m.name in own:
                out.append(f"    {return_type(m)} {m.name}({signature(m)}) const override {{\n"
                           f"        {body(m, own[m.name].value)}\n    }}\n")
        if section.children:
            out.append("\nprotected:\n")
            for child in section.children:
                arg = "m_root" if child.keeps_root() else ""
                out.append(f"    std::unique_ptr<{class_name(child)}> create{child.class_suffix}() "
                           f"const override {{\n        return std::make_unique<"
                           f"{class_name(child, suffix)}>({arg});\n    }}\n")
        out.append("};\n\n")
    name = f"Translations{suffix}"
    own = translated.get((), {})
    out.append(f"class {name} final : public Translations {{\npublic:\n"
               f"    {name}(PluralRule pluralRule, TextOverrides overrides)\n"
               f"        : Translations(AppLocale::{enum_value}, std::move(pluralRule), "
               f"std::move(overrides)) {{}}\n")
    for m in english.members:
        if m.name in own:
            out.append(f"    {return_type(m)} {m.name}({signature(m)}) const override {{\n"
                       f"        {body(m, own[m.name].value)}\n    }}\n")
    out.append("\nprotected:\n")
    for child in english.children:
        arg = "root()" if child.keeps_root() else ""
        out.append(f"    std::unique_ptr<{class_name(child)}> create{child.class_suffix}() "
                   f"const override {{\n        return std::make_unique<"
                   f"{class_name(child, suffix)}>({arg});\n    }}\n")
    out.append("};\n\n")
    out.append(f"Translations* create(PluralRule pluralRule, TextOverrides overrides) {{\n"
               f"    return new {name}(std::move(pluralRule), std::move(overrides));\n}}\n\n"
               "} // namespace\n} // namespace gp\n\n"
               "extern \"C\" Q_DECL_EXPORT const gp::TextModule* glanceport_text_module() {\n"
               f"    static const gp::TextModule module{{gp::kTextModuleAbiVersion, "
               f"gp::AppLocale::{enum_value}, &gp::create}};\n"
               "    return &module;\n}\n")
    return "".join(out)


def write_if_changed(path, text):
    path = Path(path)
    if path.exists() and path.read_text(encoding="utf-8") == text:
        return
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text(text, encoding="utf-8")


def check_unique_names(root):
    seen = {}
    for section, m in all_members(root):
        if m.name in seen:
            raise SourceError(f"member {m.name} appears in {seen[m.name]} and {section.name}")
        seen[m.name] = section.name or "the root"


def main(argv):
    try:
        if len(argv) == 4 and argv[1] == "english":
            english = load(argv[2], True)
            check_unique_names(english)
            check_section_names(english)
            out = Path(argv[3])
            write_if_changed(out / "translations.h", english_header(english))
            write_if_changed(out / "translations.cpp", english_source(english))
            write_if_changed(out / "tr.h", tr_header(english))
            write_if_changed(out / "tr.cpp", tr_source(english))
        elif len(argv) == 6 and argv[1] == "locale":
            english = load(argv[2], True)
            locale = load(argv[3], False)
            write_if_changed(argv[5], locale_source(english, locale, argv[4]))
        else:
            print(__doc__, file=sys.stderr)
            return 2
    except (SourceError, OSError, json.JSONDecodeError) as error:
        print(f"{argv[-2] if len(argv) > 2 else ''}: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
