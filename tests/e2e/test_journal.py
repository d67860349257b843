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
