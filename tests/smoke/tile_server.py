#!/usr/bin/env python3
"""A map-tile server on 127.0.0.1 for the screenshots: every /{z}/{x}/{y}.png and every Esri-style
/…/tile/{z}/{y}/{x} path answers with a 256 × 256 PNG chequered by tile, so that the tiles show
under the track without any outside traffic. Prints the port, then serves until killed.
Usage: tile_server.py <light.png> <dark.png>"""
import http.server
import re
import sys

light = open(sys.argv[1], "rb").read()
dark = open(sys.argv[2], "rb").read()
TILE = re.compile(r"/(\d+)/(\d+)/(\d+)(\.png)?$")


class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        m = TILE.search(self.path)
        if not m:
            self.send_error(404)
            return
        body = light if (int(m.group(2)) + int(m.group(3))) % 2 == 0 else dark
        self.send_response(200)
        self.send_header("Content-Type", "image/png")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


srv = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
print(srv.server_address[1], flush=True)
srv.serve_forever()
