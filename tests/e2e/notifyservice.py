#!/usr/bin/python3
"""A notification service that misbehaves, on the session bus of DBUS_SESSION_BUS_ADDRESS.

    notifyservice.py silent          takes the name and never answers
    notifyservice.py flood N         answers the first Notify, then clicks its notification N times
    notifyservice.py stranger N      answers the first Notify; another connection, which does not own the
                                     name, sends the N clicks
    notifyservice.py late S          answers each Notify S seconds late
    notifyservice.py named           answers each Notify and prints "actions" and the notification's list of
                                     actions as JSON; a line "invoke KEY" on its input invokes that action of
                                     the last one, as a click on its button does
    notifyservice.py handover        tells its capabilities without body-markup and, as it answers the first
                                     question, gives the name to a second connection that reads markup
    notifyservice.py nocaps          answers each Notify and never GetCapabilities

handover and nocaps print "notified WHO BODY" for each Notify, WHO being "first" or "second", the
connection that got it. It prints "ready" once it owns the name and "flooded" when the clicks are sent; late, "answered ID" for
each late answer, then "closed ID" when the program takes that one back within 3 s, or "kept ID". Debian's python3-dbus and
python3-gi; run with /usr/bin/python3."""

import json
import sys
import time

import dbus
import dbus.lowlevel
import dbus.mainloop.glib
from gi.repository import GLib

NAME = "org.freedesktop.Notifications"
PATH = "/org/freedesktop/Notifications"


def say(text):
    sys.stdout.write(text + "\n")
    sys.stdout.flush()


def clicks(connection, notification, count, action="default"):
    for _ in range(count):
        signal = dbus.lowlevel.SignalMessage(PATH, NAME, "ActionInvoked")
        signal.append(dbus.UInt32(notification), action, signature="us")
        connection.send_message(signal)
    connection.flush()


def main():
    mode = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 0
    if mode == "silent":
        bus = dbus.SessionBus()
        bus.request_name(NAME, dbus.bus.NAME_FLAG_DO_NOT_QUEUE)
        say("ready")
        # Holds the name and reads nothing: every call to it waits for an answer that never comes.
        while True:
            time.sleep(3600)

    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    stranger = dbus.bus.BusConnection(dbus.bus.BUS_SESSION) if mode == "stranger" else None
    bus.request_name(NAME, dbus.bus.NAME_FLAG_DO_NOT_QUEUE)
    loop = GLib.MainLoop()
    answered = []

    closed = set()

    def answer_late(message, notification):
        reply = dbus.lowlevel.MethodReturnMessage(message)
        reply.append(dbus.UInt32(notification), signature="u")
        bus.send_message(reply)
        say("answered %d" % notification)
        GLib.timeout_add(3000, lambda: say(("closed %d" if notification in closed else "kept %d") % notification))
        return False

    def on_message(connection, message):
        if message.get_type() != dbus.lowlevel.MESSAGE_TYPE_METHOD_CALL:
            return dbus.lowlevel.HANDLER_RESULT_NOT_YET_HANDLED
        if message.get_member() == "CloseNotification":
            closed.add(int(message.get_args_list()[0]))
            connection.send_message(dbus.lowlevel.MethodReturnMessage(message))
            return dbus.lowlevel.HANDLER_RESULT_HANDLED
        if message.get_member() != "Notify":
            return dbus.lowlevel.HANDLER_RESULT_NOT_YET_HANDLED
        if mode == "late":
            answered.append(7 + len(answered))
            GLib.timeout_add(count * 1000, answer_late, message, answered[-1])
            return dbus.lowlevel.HANDLER_RESULT_HANDLED
        notification = 7 + len(answered)
        reply = dbus.lowlevel.MethodReturnMessage(message)
        reply.append(dbus.UInt32(notification), signature="u")
        connection.send_message(reply)
        answered.append(notification)
        if mode == "named":
            # app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout
            say("actions " + json.dumps([str(a) for a in message.get_args_list()[5]], ensure_ascii=False))
            return dbus.lowlevel.HANDLER_RESULT_HANDLED
        if len(answered) == 1:
            GLib.idle_add(lambda: flood(notification))
        return dbus.lowlevel.HANDLER_RESULT_HANDLED

    def flood(notification):
        clicks(stranger or bus, notification, count)
        say("flooded")
        return False

    def command(source, condition):
        words = sys.stdin.readline().split()
        if not words:
            return False
        if words[0] == "invoke" and answered:
            clicks(bus, answered[-1], 1, words[1])
            say("invoked")
        return True

    if mode in ("handover", "nocaps"):
        second = dbus.bus.BusConnection(dbus.bus.BUS_SESSION) if mode == "handover" else None

        def service(who, markup):
            def on_call(connection, message):
                if message.get_type() != dbus.lowlevel.MESSAGE_TYPE_METHOD_CALL:
                    return dbus.lowlevel.HANDLER_RESULT_NOT_YET_HANDLED
                if message.get_member() == "GetCapabilities":
                    if mode == "nocaps":
                        # Read and never answered, as a service hung in the middle of its work.
                        return dbus.lowlevel.HANDLER_RESULT_HANDLED
                    if who == "first":
                        # Gone from the name before its answer leaves: the notice that follows finds the
                        # name with the second, which reads markup where the first did not.
                        connection.release_name(NAME)
                    reply = dbus.lowlevel.MethodReturnMessage(message)
                    reply.append(["body", "actions"] + (["body-markup"] if markup else []), signature="as")
                    connection.send_message(reply)
                    return dbus.lowlevel.HANDLER_RESULT_HANDLED
                if message.get_member() == "Notify":
                    reply = dbus.lowlevel.MethodReturnMessage(message)
                    reply.append(dbus.UInt32(7 + len(answered)), signature="u")
                    answered.append(who)
                    connection.send_message(reply)
                    say("notified %s %s" % (who, json.dumps(str(message.get_args_list()[4]), ensure_ascii=False)))
                    return dbus.lowlevel.HANDLER_RESULT_HANDLED
                return dbus.lowlevel.HANDLER_RESULT_NOT_YET_HANDLED
            return on_call

        bus.add_message_filter(service("first", False))
        if second is not None:
            # Queued for the name, which it gets once the first lets it go.
            second.request_name(NAME, 0)
            second.add_message_filter(service("second", True))
        say("ready")
        loop.run()
        return

    bus.add_message_filter(on_message)
    if mode == "named":
        GLib.io_add_watch(sys.stdin, GLib.IO_IN | GLib.IO_HUP, command)
    say("ready")
    loop.run()


if __name__ == "__main__":
    main()
