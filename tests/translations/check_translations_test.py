#!/usr/bin/env python3
"""Runs the coverage check over the small fixture beside it: one sound locale (de) and two
broken ones (fr, it), each fault of which the check must name on its locale's line."""

import contextlib
import io
import sys
import unittest
from pathlib import Path

HERE = Path(__file__).resolve().parent
FIXTURE = HERE / "fixture"
sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, str(HERE))
import check_translations  # noqa: E402


def run(*args):
    out, err = io.StringIO(), io.StringIO()
    with contextlib.redirect_stdout(out), contextlib.redirect_stderr(err):
        code = check_translations.main([str(a) for a in args])
    return code, out.getvalue(), err.getvalue()


class CheckTranslationsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.code, out, cls.err = run("--i18n", FIXTURE, "--table", FIXTURE / "coverage_table.json")
        cls.lines = {line.split(":", 1)[0]: line for line in out.splitlines()}

    def test_each_locale_gets_one_line_and_a_broken_one_fails_the_run(self):
        self.assertEqual(self.code, 1, self.err)
        self.assertEqual(sorted(self.lines), ["de", "fr", "it"])
        self.assertEqual(self.lines["de"], "de: own 11 same 1 open 1 — ok")

    def test_the_counts_follow_the_cells_as_they_read(self):
        # fr: the gallery's "Delete" differs from its partner and so counts as its own text,
        # and the missing key counts nowhere; it: the two texts that read alike count nowhere,
        # and the open cell that holds a text of its own counts as one.
        cases = {"fr": "fr: own 11 same 0 open 1 (table: own 11 same 1 open 1) — differs: ",
                 "it": "it: own 10 same 1 open 0 (table: own 11 same 1 open 1) — differs: "}
        for locale, start in cases.items():
            with self.subTest(locale=locale):
                self.assertTrue(self.lines[locale].startswith(start), self.lines[locale])

    def test_every_fault_is_named_on_its_locales_line(self):
        faults = [
            ("fr", "missing (1): section02.cropReset"),
            ("fr", 'section02.galleryDelete: should read as section01.deleteAction '
                   '("Supprimer"), reads "Effacer"'),
            ("fr", 'section01.settings: reads as English ("Settings")'),
            ("it", "section02.pairingFailedCode: placeholders {device}, English has "
                   "{code} {device}"),
            ("it", "section02.filesSelected: form one has placeholders none"),
            ("it", "section02.moveToTrash, section02.movedToTrash: read alike"),
            ("it", 'section02.settingsTitle: open cell reads "Preferenze", not its candidate '
                   'section01.settings ("Impostazioni")'),
            ("it", "section02.serverErrorHint: must quote section02.restartServer as "
                   "\"'Riavvia server'\""),
        ]
        for locale, fault in faults:
            with self.subTest(locale=locale, fault=fault):
                self.assertIn(fault, self.lines[locale])
        # English kept where the table allows it is no fault: "Menu" in fr and it, the open
        # "Settings" cell of fr that holds its candidate.
        self.assertNotIn("section01.menu", self.lines["fr"] + self.lines["it"])
        self.assertNotIn("section02.settingsTitle", self.lines["fr"])

    def test_a_table_that_does_not_fit_en_json_stops_the_check(self):
        code, out, err = run("--i18n", FIXTURE)
        self.assertEqual(code, 2)
        self.assertEqual(out, "")
        self.assertIn("keys that en.json lacks", err)


if __name__ == "__main__":
    unittest.main()
