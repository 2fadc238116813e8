// Dragging files from another program onto the program's windows, as a desktop's file manager does,
// and finding a window's place on the screen.
import { execFile, spawn } from "node:child_process";
import { pathToFileURL } from "node:url";
import { promisify } from "node:util";

const xdotool = promisify(execFile).bind(null, "xdotool");

// A small window of another program that offers its files for dragging (text/uri-list), placed at
// the screen's bottom right, clear of both program windows. It runs on the system's Python, which
// has the distribution's GTK bindings (scripts/setup).
const ORIGEM = `
import sys, gi
gi.require_version("Gtk", "3.0")
from gi.repository import Gtk, Gdk
uris = sys.argv[1:]
w = Gtk.Window(title="origem-do-arraste")
caixa = Gtk.EventBox()
caixa.add(Gtk.Label(label="arquivos"))
w.add(caixa)
w.set_default_size(120, 80)
caixa.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, [], Gdk.DragAction.COPY)
caixa.drag_source_add_uri_targets()
caixa.connect("drag-data-get", lambda _w, _c, sel, _i, _t: sel.set_uris(uris))
w.connect("destroy", Gtk.main_quit)
w.move(1460, 890)
w.show_all()
Gtk.main()
`;

export async function geometria(titulo) {
  const { stdout } = await xdotool(["search", "--sync", "--onlyvisible", "--name", titulo, "getwindowgeometry", "--shell"],
    { timeout: 15000 });
  const g = Object.fromEntries(stdout.trim().split("\n").map((l) => l.split("=")).map(([k, v]) => [k, Number(v)]));
  return { x: g.X, y: g.Y, l: g.WIDTH, a: g.HEIGHT };
}

// Starts dragging the given paths from the other program's window; `ate` moves the pointer (in
// steps, as a hand does), `soltar` releases the button there and `largar` ends the other program.
export async function pegar(caminhos) {
  const origem = spawn("/usr/bin/python3", ["-c", ORIGEM, ...caminhos.map((c) => pathToFileURL(c).href)], { stdio: "ignore" });
  const g = await geometria("origem-do-arraste");
  let em = [g.x + 40, g.y + 40];
  await xdotool(["mousemove", ...em.map(String), "mousedown", "1", "mousemove", String(em[0] + 15), String(em[1] + 15)]);
  em = [em[0] + 15, em[1] + 15];
  const arraste = {
    async ate(x, y) {
      const passos = [];
      for (let i = 1; i <= 6; i++)
        passos.push("mousemove", String(Math.round(em[0] + ((x - em[0]) * i) / 6)), String(Math.round(em[1] + ((y - em[1]) * i) / 6)),
          "sleep", "0.05");
      await xdotool(passos);
      em = [x, y];
    },
    // The dropped paths travel from the other program after the release: it stays until `largar`.
    async soltar() {
      await xdotool(["sleep", "0.2", "mouseup", "1"]);
    },
    largar: () => origem.kill(),
  };
  return arraste;
}

