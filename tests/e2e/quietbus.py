"""A session bus that starts no service by itself. The bus daemon's own session configuration starts
whatever service is installed for a name (dunst for the notifications) at the first call to it: on such a
bus there is never "no notification service"."""

import os
import shutil
import subprocess

from desktop import SessionBus, wait_until

CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>{address}</listen>
  <auth>EXTERNAL</auth>
  <servicedir>{services}</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""
SERVICES = "/usr/share/dbus-1/services"


class QuietBus(SessionBus):
    """services: the installed service files the bus may start all the same (xfconfd, which xfce4-panel
    reads its settings from)."""

    def __init__(self, base, env, services=()):
        folder = os.path.join(base, "bus-services")
        os.makedirs(folder, exist_ok=True)
        for name in services:
            shutil.copy(os.path.join(SERVICES, name), folder)
        self.path = os.path.join(base, "bus")
        self.address = "unix:path=" + self.path
        config = os.path.join(base, "bus.conf")
        with open(config, "w") as out:
            out.write(CONFIG.format(address=self.address, services=folder))
        self.process = subprocess.Popen(["dbus-daemon", "--nofork", "--config-file=" + config], env=env,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_until(lambda: os.path.exists(self.path), 10, what="the session bus")
