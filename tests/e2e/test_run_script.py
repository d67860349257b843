"""scripts/run started as root: under sudo, the build and the program belong to the user who called sudo;
as plain root, the program starts with a word on stderr about why that is a bad idea.

The script is the repository's own, copied into a clone of the test's with a stand-in scripts/setup that
notes who calls it and "builds" by linking the program already built, so that no build is repeated."""

import os
import pwd
import shutil
import signal
import subprocess
import tempfile
import unittest

from desktop import HERE, PROGRAM, run, wait_until

RUN_SCRIPT = os.path.join(HERE, "..", "..", "scripts", "run")
ROOT_WARNING = "scripts/run: программа запускается от имени root."

SETUP_STUB = """#!/bin/bash
set -eu
echo "$(id -u) $*" >>{log}
[[ $1 == --packages ]] && exit 0
mkdir -p "$1/src"
ln -sfn {program} "$1/src/quellora"
"""


class RunScriptTests(unittest.TestCase):

    def setUp(self):
        if os.geteuid() != 0:
            raise unittest.SkipTest("switching users needs root")
        if not PROGRAM or not os.access(PROGRAM, os.X_OK):
            raise unittest.SkipTest("QUELLORA_PROGRAM does not name the built program")
        for tool in ("setpriv", "useradd", "userdel"):
            if not shutil.which(tool):
                raise unittest.SkipTest(tool + " is missing")
        self.base = tempfile.mkdtemp(prefix="quellora-run-")
        self.addCleanup(shutil.rmtree, self.base, True)
        os.chmod(self.base, 0o755)
        self.clone = os.path.join(self.base, "clone")
        os.makedirs(os.path.join(self.clone, "scripts"))
        shutil.copy(RUN_SCRIPT, os.path.join(self.clone, "scripts", "run"))
        self.log = os.path.join(self.base, "setup.log")
        with open(self.log, "w"):
            pass
        os.chmod(self.log, 0o666)
        setup = os.path.join(self.clone, "scripts", "setup")
        with open(setup, "w") as stub:
            stub.write(SETUP_STUB.format(log=self.log, program=os.path.realpath(PROGRAM)))
        os.chmod(setup, 0o755)
        self.folder = os.path.join(self.base, "work")
        os.makedirs(self.folder)
        self.process = None
        self.addCleanup(self.stop)

    def make_user(self, name=None, *options):
        home = os.path.join(self.base, "home")
        if name is None:
            name = "qlrrun%d" % os.getpid()
        else:
            os.makedirs(os.path.join(self.base, "homes"), exist_ok=True)
            home = os.path.join(self.base, "homes", name)
        # Names a distribution's own tools would refuse are still names a system can hold.
        run("useradd", "--badname", "--create-home", "--home-dir", home, "--shell", "/bin/sh", "--user-group",
            *options, name)
        self.addCleanup(shutil.rmtree, "/tmp/runtime-" + name, True)
        self.addCleanup(run, "userdel", name, check=False)
        # A user whose program still runs is not deleted.
        self.addCleanup(self.stop)
        return pwd.getpwnam(name)

    def start(self, **extra):
        # A row that failed leaves its program running: it would hold on to its user and its folder.
        self.stop()
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen", DISPLAY=":4242", LANG="C.UTF-8", **extra)
        for name in ("DBUS_SESSION_BUS_ADDRESS", "SUDO_USER", "SUDO_UID", "SUDO_GID", "XDG_RUNTIME_DIR"):
            if name not in extra:
                env.pop(name, None)
        self.output = os.path.join(self.base, "output.log")
        with open(self.output, "wb") as output:
            self.process = subprocess.Popen([os.path.join(self.clone, "scripts", "run")], cwd=self.folder,
                                            env=env, stdout=output, stderr=subprocess.STDOUT)
        # Every step of the script execs the next, so the process it started becomes the program.
        target = os.path.realpath(PROGRAM)

        def program_runs():
            # The exe link names the program as soon as exec has switched the process to its file, a moment
            # before the kernel has laid out the new image's environment; until then environ reads as
            # empty, as if the script had handed the program no variable at all. On a loaded machine the
            # test looked into that moment.
            try:
                if os.readlink("/proc/%d/exe" % self.process.pid) != target:
                    return False
                with open("/proc/%d/environ" % self.process.pid, "rb") as environ:
                    return environ.read(1) != b""
            except OSError:
                return False
        wait_until(lambda: program_runs() or self.process.poll() is not None, 20, what="the program")
        self.assertIsNone(self.process.poll(), self.read(self.output))

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()

    def read(self, path):
        with open(path, "rb") as handle:
            return handle.read().decode("utf-8", "replace")

    def owner_and_environment(self):
        with open("/proc/%d/status" % self.process.pid) as status:
            uids = next(line for line in status if line.startswith("Uid:")).split()[1:]
        with open("/proc/%d/environ" % self.process.pid, "rb") as environ:
            pairs = [item.decode("utf-8", "replace").split("=", 1)
                     for item in environ.read().split(b"\0") if b"=" in item]
        return [int(uid) for uid in uids], dict(pairs)

    def test_under_sudo_the_program_and_its_build_are_the_users(self):
        user = self.make_user()
        os.chown(self.clone, user.pw_uid, user.pw_gid)
        os.chown(self.folder, user.pw_uid, user.pw_gid)
        # A build folder an earlier root run left behind is given back to the user too.
        os.makedirs(os.path.join(self.clone, "build", "leftover"))
        # The user's runtime folder, as a login makes it, is theirs in place of root's.
        user_runtime = "/run/user/%d" % user.pw_uid
        os.makedirs(user_runtime, mode=0o700)
        os.chown(user_runtime, user.pw_uid, user.pw_gid)
        self.addCleanup(shutil.rmtree, user_runtime, True)
        # The program goes first: one still starting writes its lock and socket into the folder while it is
        # being removed, and the folder stays behind, in the way of the next user given this uid.
        self.addCleanup(self.stop)
        root_runtime = os.path.join(self.base, "root-runtime")
        os.makedirs(root_runtime, mode=0o700)
        self.start(SUDO_USER=user.pw_name, SUDO_UID=str(user.pw_uid), SUDO_GID=str(user.pw_gid),
                   XDG_RUNTIME_DIR=root_runtime)
        uids, env = self.owner_and_environment()
        self.assertEqual(env.get("XDG_RUNTIME_DIR"), user_runtime)
        self.assertEqual(uids, [user.pw_uid] * 4)
        self.assertEqual(env.get("HOME"), user.pw_dir)
        self.assertEqual(env.get("USER"), user.pw_name)
        self.assertEqual(env.get("LOGNAME"), user.pw_name)
        self.assertEqual(env.get("DISPLAY"), ":4242")
        self.assertNotIn("SUDO_USER", env)
        for path in ("build", "build/src", "build/src/quellora", "build/leftover"):
            self.assertEqual(os.lstat(os.path.join(self.clone, path)).st_uid, user.pw_uid, path)
        calls = self.read(self.log).splitlines()
        self.assertEqual(calls, ["0 --packages", "%d %s/build" % (user.pw_uid, self.clone)])
        self.assertNotIn(ROOT_WARNING, self.read(self.output))

    def test_under_sudo_awkward_names_of_users_and_clones(self):
        suffix = 3000000 + os.getpid()
        spaced = self.make_user("qlr run%d" % suffix)
        shell_characters = self.make_user("qlr$(id);`id`'\"*%d" % suffix)
        digits = self.make_user("%d" % suffix)
        # A name of digits alone that is another user's uid: neither of the two is taken for the other.
        uid_as_name = self.make_user(str(spaced.pw_uid))
        twin = self.make_user("qlrtwin%d" % suffix, "--non-unique", "--uid", str(shell_characters.pw_uid))
        rows = [(spaced, "clone with spaces"), (shell_characters, "clone=1"), (digits, "clone-\udcff"),
                (uid_as_name, "clone"), (spaced, "clone"), (twin, "clone")]
        for user, clone_name in rows:
            with self.subTest(user=user.pw_name, clone=clone_name):
                clone = os.path.join(self.base, clone_name)
                os.rename(self.clone, clone)
                self.clone = clone
                shutil.rmtree(os.path.join(self.clone, "build"), True)
                os.chown(self.clone, user.pw_uid, user.pw_gid)
                os.chown(self.folder, user.pw_uid, user.pw_gid)
                try:
                    self.start(SUDO_USER=user.pw_name, SUDO_UID=str(user.pw_uid), SUDO_GID=str(user.pw_gid))
                    uids, env = self.owner_and_environment()
                    self.assertEqual(uids, [user.pw_uid] * 4)
                    self.assertEqual(env.get("USER"), user.pw_name)
                    self.assertEqual(env.get("HOME"), user.pw_dir)
                    self.assertEqual(os.lstat(os.path.join(self.clone, "build")).st_uid, user.pw_uid)
                finally:
                    self.stop()

    def test_under_sudo_a_clone_the_user_cannot_write_is_not_built_as_root(self):
        user = self.make_user()
        # The clone stays root's, as one made with sudo git clone is.
        env = dict(os.environ, SUDO_USER=user.pw_name, LANG="C.UTF-8", HOME=os.path.join(self.base, "root-home"))
        finished = subprocess.run([os.path.join(self.clone, "scripts", "run")], cwd=self.folder, env=env,
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=30)
        self.assertEqual(finished.returncode, 1)
        self.assertIn("недоступна для записи пользователю " + user.pw_name, finished.stderr)
        self.assertFalse(os.path.exists(os.path.join(self.clone, "build")))
        self.assertEqual(self.read(self.log).splitlines(), ["0 --packages"])

    def test_under_sudo_a_user_not_in_the_system_is_named_and_nothing_is_built(self):
        env = dict(os.environ, LANG="C.UTF-8", HOME=os.path.join(self.base, "root-home"))
        # "0" is no name here, though it is root's uid.
        for name in ("qlrnosuch%d" % os.getpid(), "0", "-qlr"):
            with self.subTest(user=name):
                env["SUDO_USER"] = name
                shutil.rmtree(os.path.join(self.clone, "build"), True)
                with open(self.log, "w"):
                    pass
                try:
                    finished = subprocess.run([os.path.join(self.clone, "scripts", "run")], cwd=self.folder,
                                              env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                              text=True, timeout=20)
                except subprocess.TimeoutExpired:
                    self.fail("the program was started for " + name)
                self.assertEqual(finished.returncode, 1)
                self.assertIn("пользователя «%s», вызвавшего sudo, нет в системе." % name, finished.stderr)
                self.assertFalse(os.path.exists(os.path.join(self.clone, "build")))
                self.assertEqual(self.read(self.log).splitlines(), ["0 --packages"])

    def test_plain_root_starts_and_is_told_why_not(self):
        home = os.path.join(self.base, "home")
        runtime = os.path.join(self.base, "runtime")
        os.makedirs(runtime, mode=0o700)
        for sudo_user in (None, "root"):
            with self.subTest(sudo_user=sudo_user):
                extra = {"HOME": home, "XDG_RUNTIME_DIR": runtime}
                if sudo_user:
                    extra["SUDO_USER"] = sudo_user
                self.start(**extra)
                uids, _ = self.owner_and_environment()
                self.assertEqual(uids, [0] * 4)
                self.assertIn(ROOT_WARNING, self.read(self.output))
                self.stop()


if __name__ == "__main__":
    unittest.main()
