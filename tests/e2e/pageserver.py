"""The maker's web site as the tests need it: serves the panel's page and counts its requests.
Runs inside the test's network namespace, on loopback."""

import argparse
import http.server
import os
import threading
import time

PAGES = {
    "plain": "<html><body><h3>Ulvane</h3><p>Карта и время.</p></body></html>".encode(),
    # A resource whose address carries the word ends the requests.
    "google": b"<html><body><h3>Ulvane</h3><img src='/img/google-logo.png' width=10 height=10></body></html>",
    # A link that asks for a new window, filling the panel.
    "newwindow": b"<html><body style='margin:0'><a href='http://www.example.org/elsewhere' target='_blank'"
                 b" style='display:block;width:100%;height:400px;font-size:40px'>link</a>"
                 b"<script>window.open('http://www.example.org/popup')</script></body></html>",
    # Pages that ask for boxes: none may show, and none may hold the next request.
    "alert": "<html><body><h3>alert</h3><script>alert('Внимание')</script></body></html>".encode(),
    "confirm": "<html><body><h3 id=r>?</h3><script>document.getElementById('r').textContent = "
               "confirm('Продолжить?') ? 'yes' : 'no'</script></body></html>".encode(),
    "prompt": "<html><body><h3>prompt</h3><script>prompt('Номер карты?', '')</script></body></html>".encode(),
    "beforeunload": b"<html><body onbeforeunload=\"return 'stay'\" style='margin:0'>"
                    b"<div style='width:100%;height:400px'>click</div><script>"
                    b"window.addEventListener('beforeunload', function (e) { e.preventDefault(); "
                    b"e.returnValue = 'stay'; });</script></body></html>",
    # A page that keeps a timer of its own running, as a site's page with a clock or a rotating banner
    # does: the web engine runs it even while nobody sees the page.
    "ticking": "<html><body><h3 id=t>Ulvane</h3><script>var n = 0; setInterval(function () { "
               "document.getElementById('t').textContent = 'Ulvane ' + (++n); }, 250)</script></body></html>".encode(),
    # The word in other cases does not.
    "capital": b"<html><body><h3>Google GOOGLE</h3><img src='/img/Google-GOOGLE.png' width=10 height=10>"
               b"</body></html>",
}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, default=80)
    parser.add_argument("--page", choices=sorted(PAGES), default="plain")
    parser.add_argument("--count", required=True)
    parser.add_argument("--times", help="a file that gets the monotonic time of each page request, one a line")
    args = parser.parse_args()
    count = 0
    # The server answers each request on a thread of its own.
    counting = threading.Lock()

    class Handler(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            nonlocal count
            if self.path == "/ulvane/kod/quellora.php":
                with counting:
                    count += 1
                    # Replaced whole, so that a reader never sees it empty.
                    with open(args.count + ".part", "w") as out:
                        out.write(str(count))
                    os.rename(args.count + ".part", args.count)
                    if args.times:
                        with open(args.times, "a") as out:
                            out.write("%.6f\n" % time.monotonic())
                body = PAGES[args.page]
                self.send_response(200)
                self.send_header("Content-Type", "text/html; charset=utf-8")
            else:
                body = b"\x89PNG\r\n\x1a\n"
                self.send_response(200)
                self.send_header("Content-Type", "image/png")
            self.send_header("Content-Length", str(len(body)))
            self.send_header("Cache-Control", "no-store")
            self.end_headers()
            self.wfile.write(body)

        def log_message(self, *args):
            pass

    # Made only once the server listens: whoever waits for the file may ask at once.
    server = http.server.ThreadingHTTPServer(("127.0.0.1", args.port), Handler)
    with open(args.count + ".part", "w") as out:
        out.write("0")
    os.rename(args.count + ".part", args.count)
    server.serve_forever()


if __name__ == "__main__":
    main()
