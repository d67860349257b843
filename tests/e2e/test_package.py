"""The Debian package: built, installed on this machine, its program started under Xvfb, removed again."""

import glob
import os
import shutil
import tempfile
import unittest
from xml.etree import ElementTree

import leftovers
from desktop import DesktopTestCase, Program, run, wait_until

BUILD = os.environ.get("QUELLORA_BUILD_DIR", "")
SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")


def apt(*args, check=True):
    """apt-get, waiting for a lock another apt-get holds; what it says goes into the failure."""
    done = run("apt-get", "-o", "DPkg::Lock::Timeout=600", *args, check=False,
               env=dict(os.environ, DEBIAN_FRONTEND="noninteractive"))
    if check and done.returncode != 0:
        raise AssertionError("apt-get %s ended with status %d:\n%s%s"
                             % (" ".join(args), done.returncode, done.stdout, done.stderr))
    return done


class PackageTests(DesktopTestCase):

    def setUp(self):
        if os.geteuid() != 0:
            raise unittest.SkipTest("installing a package needs root")
        if not shutil.which("cpack") or not shutil.which("apt-get") or not BUILD:
            raise unittest.SkipTest("cpack, apt-get or QUELLORA_BUILD_DIR missing")
        if run("dpkg-query", "-W", "-f=${Status}", "quellora", check=False).stdout.startswith("install ok"):
            raise unittest.SkipTest("a quellora package is installed on this machine already; it is left alone")
        super().setUp()

    def test_install_start_remove(self):
        out = tempfile.mkdtemp(prefix="quellora-deb-")
        leftovers.note("folder", out)
        self.addCleanup(shutil.rmtree, out, True)
        run("cpack", "-G", "DEB", "--config", os.path.join(BUILD, "CPackConfig.cmake"), "-B", out, cwd=BUILD)
        debs = glob.glob(os.path.join(out, "quellora_*_amd64.deb"))
        self.assertEqual(len(debs), 1, os.listdir(out))
        self.assertRegex(os.path.basename(debs[0]), r"^quellora_\d+\.\d+\.\d+_amd64\.deb$")
        # Debian's own checker (scripts/setup installs it) finds no error and no warning.
        self.assertTrue(shutil.which("lintian"), "lintian is not installed: scripts/setup installs it")
        report = run("lintian", "--no-tag-display-limit", debs[0], check=False).stdout
        problems = [line for line in report.splitlines() if line.startswith(("E:", "W:"))]
        self.assertEqual(problems, [], report)
        depends = run("dpkg-deb", "-f", debs[0], "Depends").stdout
        names = [item.split("(")[0].strip() for item in depends.split(",")]
        self.assertEqual(len(names), len(set(names)), depends)
        for needed in ("libqt6webenginewidgets6", "libqt6widgets6", "qt6-translations-l10n", "libqt6sql6-sqlite"):
            self.assertIn(needed, depends)

        self.addCleanup(apt, "remove", "-y", "--purge", "quellora", check=False)
        apt("install", "-y", "--no-install-recommends", debs[0])

        self.assertEqual(os.path.realpath("/usr/bin/quellora"), "/usr/lib/quellora/quellora")
        self.assertTrue(os.path.isfile("/usr/lib/quellora/Help.htm"))
        for icon in ("16x16/apps/quellora.png", "32x32/apps/quellora.png", "48x48/apps/quellora.png",
                     "64x64/apps/quellora.png", "128x128/apps/quellora.png", "scalable/apps/quellora.svg"):
            self.assertTrue(os.path.isfile("/usr/share/icons/hicolor/" + icon), icon)
        run("desktop-file-validate", "/usr/share/applications/org.example.quellora.desktop")
        with open("/usr/share/applications/org.example.quellora.desktop") as entry:
            lines = entry.read().splitlines()
        self.assertIn("X-GNOME-UsesNotifications=true", lines)
        keywords = next(line for line in lines if line.startswith("Keywords="))
        self.assertNotIn("трафик", keywords)
        metainfo = "/usr/share/metainfo/org.example.quellora.metainfo.xml"
        report = run("appstreamcli", "validate", "--no-net", "--pedantic", metainfo).stdout
        self.assertNotIn("screenshot", report)
        # Each screenshot is one of the repository's own pictures, under the folder the build was told.
        with open(os.path.join(BUILD, "CMakeCache.txt")) as cache:
            base = next(line.split("=", 1)[1].strip() for line in cache
                        if line.startswith("QUELLORA_SCREENSHOTS_URL:"))
        self.assertTrue(base.startswith("https://") and base.endswith("/"), base)
        images = ElementTree.parse(metainfo).getroot().findall("./screenshots/screenshot/image")
        self.assertEqual(len(images), 2)
        for image in images:
            self.assertTrue(image.text.startswith(base), image.text)
            self.assertTrue(os.path.isfile(os.path.join(SOURCE, "docs", image.text[len(base):])), image.text)

        # The installed program, as the desktop entry starts it; the desktop's opener is a stub that
        # notes what it was given.
        opener, opened = self.opener_stub()
        program = Program(self.desktop, self.namespace, self.folder, self.runtime, path="/usr/bin/quellora")
        self.programs.append(program)
        program.start(extra_env=opener)
        self.assertEqual(program.caption(), " Остаток: 0:00:00")
        # Looked up until found: on a loaded machine a query of the X server can come back empty.
        window = wait_until(lambda: program.window, 10, what="the main window")
        icon = run("xprop", "-id", str(window), "_NET_WM_ICON", env=self.desktop.env()).stdout
        self.assertIn("Icon (32 x 32)", icon)
        wait_until(program.tray_icon, what="the tray icon")
        program.click(program.window, 100, 100)
        program.key("F1")
        wait_until(lambda: os.path.exists(opened), 10, what="the help page to be opened")
        with open(opened) as handle:
            self.assertEqual(handle.read().strip(), "/usr/lib/quellora/Help.htm")
        self.shot("installed")
        program.close()
        self.assertEqual(program.wait_exit(), 0)


if __name__ == "__main__":
    unittest.main()
