"""Where the time went, end to end: the real program's journal, read back as CSV by a second start of the
program while the first runs, and checked by SQLite itself after a kill."""

import csv
import io
import os
import signal
import sqlite3
import subprocess
import time
import unittest

import desktop
import test_accessibility
from desktop import DesktopTestCase, used_seconds, wait_until



class JournalTests(DesktopTestCase):

    def journal_path(self):
        return os.path.join(self.base, ".local", "share", "quellora", "journal.sqlite")

    def export(self, program):
        """The program's own export, started beside the running one."""
        out = os.path.join(self.base, "stretches.csv")
        env = self.desktop.env()
        env["XDG_RUNTIME_DIR"] = self.runtime
        result = subprocess.run([desktop.PROGRAM, "--export-csv", out], env=env, cwd=self.folder,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=20)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIsNone(program.process.poll())
        with open(out, encoding="utf-8") as handle:
            return list(csv.DictReader(io.StringIO(handle.read())))

    def test_two_stretches(self):
        program = self.program()
        program.put_state_file(b" 1  0  0 \r\n\r\n")
        program.start()
        self.namespace.connect()
        wait_until(lambda: used_seconds(program.caption()) >= 5, 20, what="five seconds online")
        self.namespace.disconnect()
        time.sleep(2)
        first = used_seconds(program.caption())
        self.namespace.connect()
        wait_until(lambda: used_seconds(program.caption()) >= first + 3, 20, what="three more seconds")
        self.namespace.disconnect()
        time.sleep(2)
        total = used_seconds(program.caption())
        rows = self.export(program)
        self.assertEqual([int(row["seconds"]) for row in rows], [first, total - first])
        self.assertEqual([row["interface"] for row in rows], ["qa0", "qa0"])
        self.assertEqual(rows[0]["duration"], "0:00:%02d" % first)
        self.assertLess(rows[0]["end"], rows[1]["start"])
        self.assertEqual(rows[0]["card"], rows[1]["card"])
        # The statistics window shows them: Меню, then the fourth item.
        program.click(program.find_window(), 20, 10)
        time.sleep(0.4)
        program.key("Down", "Down", "Down", "Return")
        wait_until(lambda: any(program.title_of(w) == "Статистика" for w in program.windows()), 15,
                   what="the statistics window")
        time.sleep(1)
        self.shot("statistics")

    def statistics_totals(self, python, bus, env, program):
        """The statistics window's line of totals and its table's rows, as a screen reader reads them."""
        tree = test_accessibility.AccessibilityTests.tree(self, python, bus, env, program)
        nodes = [node for node, _ in test_accessibility.walk(tree)]
        totals = next((node["name"] for node in nodes if node["name"].startswith("Сегодня:")), "")
        return totals.split("   ")[0], [node["name"] for node in nodes if node["role"] == "table cell"]

    def test_new_card_and_a_long_stretch_after_a_short_one(self):
        python, bus, env = test_accessibility.AccessibilityTests.accessible_desktop(self)
        program = self.program()
        program.put_state_file(b" 1  0  0 \r\n\r\n")
        program.start(extra_env={"DBUS_SESSION_BUS_ADDRESS": bus.address, "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
                                 "QT_ACCESSIBILITY": "1"})
        self.namespace.connect()
        wait_until(lambda: used_seconds(program.caption()) >= 6, 20, what="six seconds online")
        self.namespace.disconnect()
        time.sleep(2)
        first = used_seconds(program.caption())
        self.enter_card(program, 2)
        self.namespace.connect()
        # The window, opened while the second stretch is counted, shows it as it grows.
        program.choose_by_mnemonics("Cyrillic_em", "Cyrillic_es")
        wait_until(lambda: any(program.title_of(w) == "Статистика" for w in program.windows()), 15,
                   what="the statistics window")
        wait_until(lambda: used_seconds(program.caption()) >= 4, 20, what="four seconds on the new card")
        time.sleep(1.5)
        today, _ = self.statistics_totals(python, bus, env, program)
        self.assertRegex(today, r"^Сегодня: 0:00:\d\d$")
        hours, minutes, seconds = today.split(" ")[1].split(":")
        self.assertGreaterEqual(int(hours) * 3600 + int(minutes) * 60 + int(seconds), first + 4)
        # Past a checkpoint: the stretch, written once already, goes on as one stretch.
        wait_until(lambda: used_seconds(program.caption()) >= 75, 100, what="seventy-five seconds online")
        self.namespace.disconnect()
        time.sleep(2)
        second = used_seconds(program.caption())
        today, cells = self.statistics_totals(python, bus, env, program)
        self.shot("statistics-after-a-new-card")
        self.assertEqual(today, "Сегодня: 0:%02d:%02d" % ((first + second) // 60, (first + second) % 60))
        self.assertIn("0:%02d:%02d" % (second // 60, second % 60), cells)
        rows = self.export(program)
        self.assertEqual([int(row["seconds"]) for row in rows], [first, second])
        self.assertNotEqual(rows[0]["card"], rows[1]["card"])
        with sqlite3.connect(self.journal_path()) as journal:
            days = journal.execute("SELECT seconds FROM days").fetchall()
        self.assertEqual(days, [(first + second,)])

    def test_kill_during_counting_keeps_the_journal_whole(self):
        program = self.program()
        program.put_state_file(b" 2  0  0 \r\n\r\n")
        self.namespace.connect()
        program.start()
        wait_until(lambda: used_seconds(program.caption()) >= 70, 90, what="seventy seconds online")
        counted = used_seconds(program.caption())
        program.process.send_signal(signal.SIGKILL)
        program.process.wait()
        with sqlite3.connect(self.journal_path()) as journal:
            self.assertEqual(journal.execute("PRAGMA integrity_check").fetchone()[0], "ok")
            kept = journal.execute("SELECT SUM(seconds) FROM stretches").fetchone()[0] or 0
        # The last checkpoint came at most a minute before the kill.
        self.assertGreaterEqual(kept, counted - 60)
        self.assertLessEqual(kept, counted)


if __name__ == "__main__":
    unittest.main()
