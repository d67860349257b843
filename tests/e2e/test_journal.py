"""Where the time went, end to end: the real program's journal, read back as CSV by a second start of the
program while the first runs, and checked by SQLite itself after a kill."""

import csv
import glob
import io
import os
import shutil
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

    def test_export_target_changed_between_its_check_and_its_replace(self):
        # Between the export's look at its target and the rename of the new file over it, the user (or
        # another program) puts a file of their own at the name, or deletes the old export. Each export
        # is held for a second in the sync of its new file (strace's delay), where the swap must happen.
        if not shutil.which("strace"):
            self.skipTest("strace is not installed")
        program = self.program()
        program.put_state_file(b" 1  0  0 \r\n\r\n")
        program.start()
        wait_until(lambda: os.path.exists(self.journal_path()), 20, what="the journal")
        self.export(program)
        target = os.path.join(self.base, "stretches.csv")
        env = self.desktop.env()
        env["XDG_RUNTIME_DIR"] = self.runtime
        mine = b"my own notes\n"

        def put_mine():
            with open(target + ".mine", "wb") as handle:
                handle.write(mine)
            os.rename(target + ".mine", target)

        # name, the target before, what happens meanwhile, the exit status, the target's content after
        # (None: the export's).
        cases = [("an export replaced by the user's file", True, put_mine, 1, mine),
                 ("no file, and the user's file put there", False, put_mine, 1, mine),
                 ("an export deleted", True, lambda: os.unlink(target), 0, None)]
        for name, before, meanwhile, status, after in cases:
            with self.subTest(name):
                if os.path.exists(target):
                    os.unlink(target)
                if before:
                    self.export(program)
                exporting = subprocess.Popen(
                    ["strace", "-f", "-o", "/dev/null", "-e", "trace=fsync",
                     "-e", "inject=fsync:delay_exit=1000000:when=1", desktop.PROGRAM, "--export-csv", target],
                    env=env, cwd=self.folder, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
                wait_until(lambda: glob.glob(glob.escape(target) + ".*.new"), 10, step=0.01,
                           what="the export's new file")
                meanwhile()
                out, err = exporting.communicate(timeout=20)
                self.assertEqual(exporting.returncode, status, err)
                with open(target, "rb") as handle:
                    content = handle.read()
                if after is None:
                    self.assertTrue(content.startswith(b"start,end,seconds,"), content[:80])
                else:
                    self.assertEqual(content, after)
                    self.assertIn("не выгрузка журнала", err)
                self.assertEqual(glob.glob(glob.escape(target) + ".*.new"), [], "no new file left behind")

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

    def test_first_start_statistics_show_the_card_files_days(self):
        """Started by the menu entry's «Статистика» on a card file with days and no journal yet: the
        window shows those days at once, offline, long before anything is saved."""
        python, bus, env = test_accessibility.AccessibilityTests.accessible_desktop(self)
        program = self.program()
        now = time.time()
        yesterday = time.strftime("%d.%m.%y", time.localtime(now - 86400)).encode()
        earlier = time.strftime("%d.%m.%y", time.localtime(now - 3 * 86400)).encode()
        program.put_state_file(b" 5  0  0 \r\n" + earlier + b"- 0:30:00|" + yesterday + b"- 1:00:00|"
                               + self.today() + b"- 0:10:00|\r\n")
        program.start(args=["--statistics"],
                      extra_env={"DBUS_SESSION_BUS_ADDRESS": bus.address, "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
                                 "QT_ACCESSIBILITY": "1"})
        wait_until(lambda: any(program.title_of(w) == "Статистика" for w in program.windows()), 15,
                   what="the statistics window")
        expected = ["30 дней: всего 1:40:00, больше всего %s — 1:00:00"
                    % time.strftime("%d.%m", time.localtime(now - 86400))]

        def charts():
            tree = test_accessibility.AccessibilityTests.tree(self, python, bus, env, program)
            return [node["name"] for node, _ in test_accessibility.walk(tree) if node["role"] == "chart"]

        # The window follows the journal each second; the days are there within a few of them, offline,
        # where the first save would come only with the connection.
        shown = []
        try:
            wait_until(lambda: shown.append(charts()) or shown[-1] == expected, 5, what="the card file's days")
        except AssertionError:
            pass
        self.shot("statistics")
        self.assertEqual(shown[-1], expected)
        today, _ = self.statistics_totals(python, bus, env, program)
        self.assertEqual(today, "Сегодня: 0:10:00")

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

    # What the user does to the journal while the program runs, halfway through a stretch: the swaps of
    # the README's "Removing it" and of a copy put back. Each is a test of its own below.
    SCHEMA = [
        "CREATE TABLE stretches (id INTEGER PRIMARY KEY, start TEXT NOT NULL, end TEXT NOT NULL, "
        "seconds INTEGER NOT NULL, interface BLOB, card TEXT, day TEXT, charged INTEGER NOT NULL DEFAULT 0)",
        "CREATE INDEX stretches_start ON stretches (start)",
        "CREATE INDEX stretches_day ON stretches (day)",
        "CREATE TABLE days (day TEXT PRIMARY KEY, seconds INTEGER NOT NULL, card TEXT, "
        "imported INTEGER NOT NULL DEFAULT 0, charged INTEGER NOT NULL DEFAULT 0)",
        "CREATE TABLE corrections (id INTEGER PRIMARY KEY, at TEXT NOT NULL, from_seconds INTEGER NOT NULL, "
        "to_seconds INTEGER NOT NULL, card TEXT)",
    ]

    def another_machines_journal(self, path, version):
        """Years of another machine's stretches, more pages than the running journal has."""
        with sqlite3.connect(path) as journal:
            for statement in self.SCHEMA:
                journal.execute(statement)
            for day in range(900):
                start = "2020-%02d-%02dT09:00:00Z" % (day // 28 % 12 + 1, day % 28 + 1)
                journal.execute("INSERT INTO stretches (start, end, seconds, interface, card, day, charged) "
                                "VALUES (?, ?, ?, 'eth0', 'other-card', ?, ?)",
                                (start, start, 100 + day, start[:10], 100 + day))
            journal.execute("PRAGMA user_version=%d" % version)
        journal.close()

    def rows_of(self, path):
        with sqlite3.connect("file:%s?mode=ro" % path, uri=True) as journal:
            self.assertEqual(journal.execute("PRAGMA integrity_check").fetchone()[0], "ok")
            stretches = journal.execute("SELECT seconds, card FROM stretches ORDER BY start, id").fetchall()
            days = dict(journal.execute("SELECT day, seconds FROM days").fetchall())
        journal.close()
        return stretches, days

    def swap_while_running(self, swap):
        program = self.program()
        # A card with a past: two days in its history.
        program.put_state_file(b" 1  0  0 \r\n01.12.26- 1:02:03|02.12.26- 0:30:00|\r\n")
        program.start()
        self.namespace.connect()
        wait_until(lambda: used_seconds(program.caption()) >= 4, 20, what="four seconds online")
        self.namespace.disconnect()
        time.sleep(2)
        first = used_seconds(program.caption())
        path = self.journal_path()
        kept = os.path.join(self.base, "kept.sqlite")
        other = os.path.join(self.base, "other.sqlite")
        self.namespace.connect()
        wait_until(lambda: used_seconds(program.caption()) >= first + 2, 20, what="a second stretch")
        newer = None
        # Held open here, the log's inode cannot be another file's meanwhile.
        log = os.open(path + "-wal", os.O_RDONLY)
        self.addCleanup(os.close, log)
        if swap == "vacuum":
            subprocess.run(["sqlite3", path, "VACUUM INTO '%s'" % other], check=True, timeout=20)
            os.rename(other, path)
        elif swap in ("other", "newer"):
            self.another_machines_journal(other, 9 if swap == "newer" else 3)
            with open(other, "rb") as handle:
                newer = handle.read()
            os.rename(other, path)
        elif swap == "moved":
            os.rename(path, kept)
        else:
            os.unlink(path)

        def log_left():
            try:
                now = os.stat(path + "-wal")
            except FileNotFoundError:
                return True
            held = os.fstat(log)
            return (now.st_dev, now.st_ino) != (held.st_dev, held.st_ino)

        # The program's log leaves the path with the file, at once: the user who looks at the file now
        # finds it as it was.
        wait_until(log_left, 5, what="the old log to leave the path")
        if swap in ("vacuum", "other", "moved"):
            looked = subprocess.run(["sqlite3", "-cmd", ".timeout 5000", kept if swap == "moved" else path,
                                     "PRAGMA integrity_check; SELECT COUNT(*) FROM stretches"],
                                    stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=20)
            self.assertEqual(looked.stdout.split(), ["ok", "900" if swap == "other" else "1"])
        wait_until(lambda: used_seconds(program.caption()) >= first + 5, 20, what="the stretch going on")
        self.namespace.disconnect()
        time.sleep(2)
        second = used_seconds(program.caption()) - first
        # And a stretch after it.
        self.namespace.connect()
        wait_until(lambda: used_seconds(program.caption()) >= first + second + 3, 20, what="a third stretch")
        self.namespace.disconnect()
        time.sleep(2)
        third = used_seconds(program.caption()) - first - second
        self.assertIsNone(program.process.poll())
        self.assertEqual(glob.glob(path + ".damaged*"), [])
        if swap == "newer":
            with open(path, "rb") as handle:
                self.assertEqual(handle.read(), newer, "the newer version's file was changed")
            self.assertFalse(os.path.exists(path + "-wal"))
            return
        stretches, days = self.rows_of(path)
        mine = [seconds for seconds, card in stretches if card != "other-card"]
        if swap == "vacuum":
            self.assertEqual(mine, [first, second, third])
        elif swap == "other":
            self.assertEqual(len(stretches), 900 + 2)
            self.assertEqual(mine, [second, third])
        else:
            # A new journal: the card's days, and the stretches counted across the swap and after it.
            self.assertEqual(mine, [second, third])
            today = [day for day in days if day not in ("2026-12-01", "2026-12-02")]
            self.assertEqual(days.get("2026-12-01"), 3723)
            self.assertEqual(days.get("2026-12-02"), 1800)
            self.assertEqual(len(today), 1)
            self.assertEqual(days[today[0]], first + second + third)
        if swap == "moved":
            moved, _ = self.rows_of(kept)
            self.assertEqual([seconds for seconds, _ in moved], [first])
        rows = self.export(program)
        self.assertEqual(len(rows), len(stretches))

    def test_journal_copy_made_by_vacuum_into_put_back(self):
        self.swap_while_running("vacuum")

    def test_journal_of_another_machine_put_in_its_place(self):
        self.swap_while_running("other")

    def test_journal_of_a_newer_version_put_in_its_place(self):
        self.swap_while_running("newer")

    def test_journal_moved_away(self):
        self.swap_while_running("moved")

    def test_journal_deleted(self):
        self.swap_while_running("deleted")


if __name__ == "__main__":
    unittest.main()
