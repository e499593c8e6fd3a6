"use strict";
// The recorder's page: everything it shows comes from the live stream (/api/stream), everything
// it does goes through the API (POST with a JSON body). Several pages stay in step because they
// all show the recorder's state, not their own: the hold switch too is the recorder's.

const $ = (id) => document.getElementById(id);
let state = null;
let strip = [];       // per channel: { tick, segments, name }
let meterLook = null; // the meters' segment count and colours from the bottom, as the status gives them
let takesListed = null; // the last /api/takes answer, and its text
let takesText = "";
let shownText = null;   // what the list was last drawn from: that text, and the take drawn busy
let shownBusy = "";
let online = false;   // a status came within the last staleMs

const staleMs = 1500;      // the stream sends 20 a second: this long without one is a lost connection
const retryMs = 1000;      // how often a lost connection is tried again
const connectMs = 5000;    // how long a connection that has not answered yet is waited for
const holdToUnlockMs = 1000;
const confirmStopMs = 3000;

async function post(path, body) {
  try {
    const response = await fetch(path, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify(body),
      credentials: "same-origin",
    });
    let answer = {};
    try { answer = await response.json(); } catch (e) { /* no body */ }
    return { status: response.status, answer };
  } catch (e) {
    return { status: 0, answer: { error: "not connected to the recorder" } };
  }
}

function note(text, isError) {
  const item = document.createElement("li");
  item.textContent = text;
  if (isError) item.className = "error";
  $("events").prepend(item);
}

function buildStrip(channels) {
  const box = $("channels");
  box.textContent = "";
  fittedFor = "";
  strip = channels.map((c) => {
    const cell = document.createElement("div");
    cell.className = "channel";
    const name = document.createElement("div");
    name.className = "trackname";
    const meter = document.createElement("div");
    meter.className = "meter";
    const segments = [];
    for (let i = 0; i < meterLook.segments; i++) {
      const s = document.createElement("div");
      s.className = "segment";
      meter.append(s);
      segments.push(s);
    }
    const tick = document.createElement("input");
    tick.type = "checkbox";
    tick.title = c.name;
    tick.dataset.channel = c.number;
    tick.addEventListener("change", () => selectChannels());
    const label = document.createElement("label");
    label.append(tick, String(c.number));
    cell.append(name, meter, label);
    box.append(cell);
    return { tick, segments, name };
  });
  fitMeters();
}

// The meters as tall as the screen leaves room for, so that every channel is in view at once:
// 8 on a phone, 64 on a tablet or a laptop.
let fittedFor = "";   // the channels' place and the screen's size the meters were fitted for

function fitMeters() {
  const box = $("channels");
  if (strip.length === 0) return;
  const place = `${box.getBoundingClientRect().top + window.scrollY} ${window.innerWidth} ${window.innerHeight} ${strip.length}`;
  if (place === fittedFor) return;
  fittedFor = place;
  const columns = getComputedStyle(box).gridTemplateColumns.split(" ").filter((w) => w).length || 1;
  const rows = Math.ceil(strip.length / columns);
  const top = box.getBoundingClientRect().top + window.scrollY;
  const cell = box.firstElementChild;
  const meter = cell.querySelector(".meter");
  const around = cell.getBoundingClientRect().height - meter.getBoundingClientRect().height + 4;
  const room = (window.innerHeight - top - 8) / rows - around;
  box.style.setProperty("--meter-height", `${Math.max(48, Math.min(170, Math.floor(room)))}px`);
}

function ticked() {
  return strip.filter((s) => s.tick.checked).map((s) => Number(s.tick.dataset.channel));
}

async function selectChannels() {
  const { status, answer } = await post("/api/channels", { channels: ticked() });
  if (status !== 200) note(answer.error || "the channels could not be changed", true);
}

function showMeter(segments, lit) {
  const full = Math.floor(lit);
  const partial = lit - full;
  for (let i = 0; i < segments.length; i++) {
    const s = segments[i];
    if (i < full) { s.style.background = meterLook.colours[i]; s.style.opacity = 1; }
    else if (i === full && partial > 0) { s.style.background = meterLook.colours[i]; s.style.opacity = partial.toFixed(2); }
    else { s.style.background = ""; s.style.opacity = 1; }
  }
}

// What has been listed of each take, by the recorder's number for it: events and errors arrive
// by take (also after the next one has started), and how a take's files ended is said once.
const listed = new Map();

function listedFor(number) {
  if (!listed.has(number)) listed.set(number, { events: 0, errors: 0, closed: false });
  return listed.get(number);
}

function takeLabel(name, number) {
  return `${name} (take ${number})`;
}

let listedRun = null;   // the service's run the numbers belong to: a restarted service counts from 1 again

function listTakeNews(s) {
  if (s.run !== listedRun) {
    listed.clear();
    listedRun = s.run;
  }
  if (s.takeNumber) {
    const seen = listedFor(s.takeNumber);
    const label = takeLabel(s.take, s.takeNumber);
    for (; seen.events < s.events.length; seen.events++) note(`${label}: ${s.events[seen.events].text}`, false);
    for (; seen.errors < s.errors.length; seen.errors++) note(`${label}: ${s.errors[seen.errors]}`, true);
  }
  const c = s.closed;
  if (c && c.number) {
    const seen = listedFor(c.number);
    const label = takeLabel(c.take, c.number);
    for (; seen.errors < c.errors.length; seen.errors++) note(`${label}: ${c.errors[seen.errors]}`, true);
    if (!seen.closed) {
      seen.closed = true;
      for (const line of c.summary) note(`${label}: ${line}`, c.cutShort);
      noteIfBad(s.run, c);
    }
  }
}

// Numbered takes: the name the next Record gives, before it is pressed. The recorder tells it for
// its own prefix; for another one typed in, the number comes once the take starts.
function showNextTake() {
  const s = state;
  const box = $("nexttake");
  const typed = $("prefix").value;
  box.hidden = !(s && s.numbering && !s.recording && !s.closing && typed !== "");
  if (box.hidden) return;
  box.textContent = typed === s.prefix
    ? (s.nextTake ? `Next take: ${s.nextTake}` : "Next take: no number is left for this prefix")
    : `Next take: ${typed}, with the next number after it`;
}

// The take's state in a line: recording, closing its files, or how they ended.
function showTakeState(s) {
  const box = $("take");
  let text = "", failed = false;
  if (s.recording) text = `${takeLabel(s.take, s.takeNumber)}: recording`;
  else if (s.closing) text = `${takeLabel(s.take, s.takeNumber)}: closing its files…`;
  else if (s.closed && s.closed.number) {
    text = `${takeLabel(s.closed.take, s.closed.number)}: ${s.closed.summary.join("; ")}`;
    failed = s.closed.cutShort;
  }
  box.textContent = text;
  box.className = failed ? "error" : "";
}

// A take that ended badly (files cut short, the device lost under it) stays in the state bar,
// also once the next take has ended, until someone on this page says they have seen it.
const unseen = new Map();   // by key, oldest first: the bar's text for each such take

function seenKey(run, number) {
  return `brivel-seen-${run}-${number}`;
}

function wasSeen(key) {
  try { return localStorage.getItem(key) !== null; } catch (e) { return false; }
}

function noteIfBad(run, c) {
  if (!(c.cutShort || (c.errors && c.errors.length > 0))) return;
  const key = seenKey(run, c.number);
  if (wasSeen(key)) return;
  // How its files ended ("all 8 files cut short at …"), or else what went wrong.
  unseen.set(key, `${takeLabel(c.take, c.number)}: ${(c.cutShort || c.errors.length === 0 ? c.summary : c.errors).join("; ")}`);
}

$("seen").addEventListener("click", () => {
  const first = unseen.keys().next();
  if (first.done) return;
  unseen.delete(first.value);
  try { localStorage.setItem(first.value, "1"); } catch (e) { /* private mode: this page only */ }
  showState();
});

// The bar across the top: what the recorder is doing, large enough to be read across a room.
function showState() {
  const bar = $("statebar");
  const s = state;
  let kind, text, time = "";
  if (!online) {
    kind = s === null ? "connecting" : "offline";
    text = s === null ? "connecting…" : "not connected: trying again…";
  } else if (s.recording) {
    kind = "recording";
    text = `● REC ${s.take} (take ${s.takeNumber})`;
    time = s.counter;
  } else if (s.closing) {
    kind = "closing";
    text = `${s.take}: closing its files…`;
  } else if (unseen.size > 0) {
    kind = "alert";
    text = unseen.values().next().value;
  } else if (s.deviceState === "lost") {
    kind = "lost";
    text = "device lost" + (s.deviceNote ? `: ${s.deviceNote}` : "");
  } else {
    kind = "ready";
    text = s.locked ? "ready · locked" : "ready";
  }
  bar.className = kind;
  document.body.classList.toggle("offline", kind === "offline");
  $("statetext").textContent = text;
  $("statetime").textContent = time;
  $("seen").hidden = kind !== "alert";
}

function show(s) {
  const first = state === null;
  const wasOnline = online;
  state = s;
  online = true;
  lastStatusAt = performance.now();
  const segmentsChanged = meterLook === null || meterLook.segments !== s.meter.segments;
  meterLook = s.meter;
  if (first || segmentsChanged || strip.length !== s.channels.length) buildStrip(s.channels);
  const lost = s.deviceState === "lost";
  $("device").textContent = `${s.device} · ${s.rate} Hz · ${s.bits} bit${s.bits === 32 ? " float" : ""}${s.broadcastWave ? " · Broadcast Wave" : ""}`
    + (lost ? ` · device lost${s.deviceNote ? ": " + s.deviceNote : ""}` : "");
  $("device").classList.toggle("lost", lost);
  if (first) {
    $("prefix").maxLength = s.prefixMaxLength;
    $("prefix").value = s.prefix;
  }
  const locked = s.locked === true;
  document.body.classList.toggle("locked", locked);
  $("lock").setAttribute("aria-pressed", String(locked));
  if (!holding) $("locktext").textContent = locked ? "Locked" : "Lock";
  s.channels.forEach((c, i) => {
    const cell = strip[i];
    if (document.activeElement !== cell.tick) cell.tick.checked = c.ticked;
    cell.tick.disabled = s.recording || locked;
    const name = c.trackName || "";
    if (cell.name.textContent !== name) { cell.name.textContent = name; cell.name.title = name; }
    showMeter(cell.segments, c.segments);
  });
  $("all").checked = s.channels.length > 0 && s.channels.every((c) => c.ticked);
  $("all").disabled = s.recording || locked;
  $("record").disabled = s.recording || lost;
  $("stop").disabled = !s.recording;
  $("mark").hidden = !s.recording;
  if (!s.recording) unarmStop();
  $("prefix").disabled = s.recording || locked;
  $("names").disabled = s.recording || locked;
  $("preroll").disabled = s.recording || locked;
  $("preroll").max = s.preRollMax;
  showBits(s, locked);
  if (document.activeElement !== $("preroll") && Number($("preroll").value) !== s.preRoll) $("preroll").value = s.preRoll;
  showNotes(s);
  $("counter").textContent = s.counter;
  $("free").textContent = s.disk.free;
  // "Time remaining (rec): 18.34 Hours" as "18.34 Hours" under its caption, the whole line as its title.
  $("remaining").textContent = s.disk.remaining.replace(/^[^:]*:\s*/, "");
  $("remaining").title = s.disk.remaining;
  $("size").textContent = s.disk.size;
  showTakeState(s);
  showNextTake();
  listTakeNews(s);
  showState();
  fitMeters();   // the bar or the lines above may have grown
  if (!wasOnline && !first) refreshTakes();
  else if (takesListed !== null) drawTakes();   // a take that has closed gets its ZIP now
}

// The take shown without its ZIP: the one recording or closing, as the last status says.
function busyTake() {
  return state !== null && (state.recording || state.closing) ? state.take : "";
}

function sizeText(bytes) {
  return bytes >= 1073741824 ? `${(bytes / 1073741824).toFixed(2)} GB` : `${(bytes / 1048576).toFixed(1)} MB`;
}

function lengthText(seconds) {
  const whole = Math.floor(seconds);
  const h = Math.floor(whole / 3600), m = Math.floor(whole / 60) % 60, sec = whole % 60;
  const pad = (n) => String(n).padStart(2, "0");
  return `${pad(h)}:${pad(m)}:${pad(sec)}.${Math.floor((seconds - whole) * 10)}`;
}

// How a take's files ended, where the recorder knows it.
function closedText(files) {
  if (files.some((f) => f.cutShort === true)) return "cut short";
  if (files.length > 0 && files.every((f) => f.cutShort === false)) return "whole";
  return "";
}

const openTakes = new Set();   // the takes whose files are shown, kept across redraws

// The takes come a page at a time (the recorder's pages, by name), as many pages as shown; "More
// takes" shows one more. One listing at a time: a refresh asked for while one is under way runs
// once it has ended, never beside it.
let takesPages = 1;
let takesListing = false;
let takesAgain = false;

// The next page's address from an answer's Link header, or null after the last.
function nextTakesPage(response) {
  const link = response.headers.get("Link") || "";
  const match = /^<([^>]*)>;\s*rel="next"/.exec(link);
  return match && match[1].startsWith("/api/takes?") ? match[1] : null;
}

async function refreshTakes() {
  if (takesListing) {
    takesAgain = true;
    return;
  }
  takesListing = true;
  try {
    await listTakes();
  } finally {
    takesListing = false;
  }
  if (takesAgain) {
    takesAgain = false;
    refreshTakes();
  }
}

async function listTakes() {
  let takes = [];
  let next = "/api/takes";
  try {
    for (let page = 0; page < takesPages && next; page++) {
      const response = await fetch(next, { credentials: "same-origin" });
      if (!response.ok) return;
      takes = takes.concat(await response.json());
      next = nextTakesPage(response);
    }
  } catch (e) {
    return;   // not connected: the next refresh tries again
  }
  $("moretakes").hidden = next === null;
  takesListed = takes;
  takesText = JSON.stringify(takes);
  drawTakes();
}

// Draws the list from the last answer, when it or the take shown busy has changed since drawn.
function drawTakes() {
  const busyName = busyTake();
  if (takesText === shownText && busyName === shownBusy) return;
  shownText = takesText;
  shownBusy = busyName;
  const rows = takesListed.map((take) => {
    const files = take.files;
    const seconds = take.seconds ?? Math.max(0, ...files.map((f) => f.seconds));
    const bytes = take.bytes ?? files.reduce((sum, f) => sum + f.bytes, 0);
    const closed = closedText(files);

    const row = document.createElement("details");
    row.className = "take" + (closed === "cut short" ? " takerow error" : " takerow");
    row.dataset.take = take.name;
    row.open = openTakes.has(take.name);
    row.addEventListener("toggle", () => { if (row.open) openTakes.add(take.name); else openTakes.delete(take.name); });

    const summary = document.createElement("summary");
    const cell = (className, value) => {
      const span = document.createElement("span");
      span.className = className;
      span.textContent = value;
      summary.append(span);
    };
    cell("name", take.name);
    cell("start", take.start || "");
    cell("length", lengthText(seconds));
    cell("size", `${sizeText(bytes)} · ${files.length} file${files.length === 1 ? "" : "s"}`);
    cell("closed", closed);
    const markers = take.markers || [];
    if (markers.length > 0) cell("markercount", `${markers.length} marker${markers.length === 1 ? "" : "s"}`);
    if (take.scene !== undefined)
      cell("notes", [take.scene && `scene ${take.scene}`, take.circled && "circled", take.note].filter(Boolean).join(" · "));
    // The take being recorded has no ZIP yet: its headers change as it goes.
    const busy = busyName === take.name;
    const zip = document.createElement(busy ? "span" : "a");
    zip.className = "button zip";
    zip.href = take.zip || `/files/${encodeURIComponent(take.name)}.zip`;
    zip.download = `${take.name}.zip`;
    zip.textContent = "ZIP";
    if (!busy) summary.append(zip);
    row.append(summary);

    const table = document.createElement("table");
    for (const f of files) {
      const fileRow = table.insertRow();
      const link = document.createElement("a");
      link.href = f.url;
      link.textContent = f.name;
      link.download = f.name;
      fileRow.insertCell().append(link);
      fileRow.insertCell().textContent = f.trackName || "";
      fileRow.insertCell().textContent = `${f.seconds.toFixed(1)} s`;
      fileRow.insertCell().textContent = f.bits ? (f.float ? `${f.bits}-bit float` : `${f.bits}-bit`) : "";
      fileRow.insertCell().textContent = sizeText(f.bytes);
      const ended = fileRow.insertCell();
      if (f.unreadable) {
        ended.textContent = `unreadable: ${f.unreadable}`;
        fileRow.className = "error";
      } else if (f.cutShort === true) {
        ended.textContent = `cut short (${f.reason})`;
        fileRow.className = "error";
      } else if (f.cutShort === false) {
        ended.textContent = "whole";
      }
    }
    row.append(table);
    if (markers.length > 0) {
      const list = document.createElement("ol");
      list.className = "markers";
      for (const m of markers) {
        const item = document.createElement("li");
        item.textContent = `${lengthText(m.seconds)}  ${m.label} (sample ${m.sample})`;
        list.append(item);
      }
      row.append(list);
    }
    if (take.scene !== undefined && !busy) row.append(takeNotesEditor(take));
    return row;
  });
  $("takelist").replaceChildren(...rows);
}

function refusedWhileLocked() {
  if (!state || !state.locked) return false;
  note("the recorder is locked: hold Lock to unlock it", true);
  flashLockHint();
  return true;
}

async function record(overwrite) {
  if (refusedWhileLocked()) return;
  // The recorder refuses a prefix it would not name a take by, and says why.
  const prefix = $("prefix").value;
  const { status, answer } = await post("/api/record", { prefix, channels: ticked(), overwrite });
  if (status === 409 && answer.files) {
    const list = $("existing");
    list.replaceChildren(...answer.files.map((f) => { const li = document.createElement("li"); li.textContent = f; return li; }));
    const dialog = $("overwrite");
    dialog.returnValue = "";
    dialog.showModal();
    dialog.addEventListener("close", () => { if (dialog.returnValue === "yes") record(true); }, { once: true });
  } else if (status !== 200) {
    note(answer.error || `the take did not start (${status})`, true);
  }
}

// Stop takes a second touch within a few seconds: one touch only arms it.
let stopArmedUntil = 0;
let stopTimer = null;

function unarmStop() {
  stopArmedUntil = 0;
  clearTimeout(stopTimer);
  $("stop").classList.remove("confirm");
  $("stop").textContent = "Stop";
}

async function stop() {
  if (refusedWhileLocked()) return;
  if (performance.now() > stopArmedUntil) {
    stopArmedUntil = performance.now() + confirmStopMs;
    $("stop").classList.add("confirm");
    $("stop").textContent = "Stop?";
    clearTimeout(stopTimer);
    stopTimer = setTimeout(unarmStop, confirmStopMs);
    return;
  }
  unarmStop();
  $("stop").disabled = true;
  const { status, answer } = await post("/api/stop", {});
  if (status !== 200) note(answer.error || `the take did not stop (${status})`, true);
  refreshTakes();
}

// A marker at the moment the take has reached, in every file; the recorder tells it in the log.
async function mark() {
  if (refusedWhileLocked()) return;
  const { status, answer } = await post("/api/mark", {});
  if (status !== 200) note(answer.error || `no marker was placed (${status})`, true);
}

// The hold switch: a touch locks; only a touch held for holdToUnlockMs unlocks.
let holding = false;
let heldToUnlock = false;
let holdTimer = null;

function flashLockHint() {
  if (holding) return;
  $("locktext").textContent = "Hold to unlock";
  setTimeout(() => { if (!holding) $("locktext").textContent = state && state.locked ? "Locked" : "Lock"; }, 1500);
}

async function setLocked(locked) {
  const { status, answer } = await post("/api/lock", { locked });
  if (status !== 200) note(answer.error || `the lock did not change (${status})`, true);
}

function endHold() {
  holding = false;
  clearTimeout(holdTimer);
  $("lock").classList.remove("holding");
}

$("lock").style.setProperty("--hold-ms", `${holdToUnlockMs}ms`);
$("lock").addEventListener("pointerdown", (e) => {
  heldToUnlock = false;   // a hold let go elsewhere left no click behind to take it
  if (!state || !state.locked) return;
  e.preventDefault();
  holding = true;
  $("locktext").textContent = "Hold…";
  $("lock").classList.add("holding");
  holdTimer = setTimeout(() => { endHold(); heldToUnlock = true; setLocked(false); }, holdToUnlockMs);
});
for (const end of ["pointerup", "pointerleave", "pointercancel"]) {
  $("lock").addEventListener(end, () => {
    if (!holding) return;
    endHold();
    flashLockHint();
  });
}
$("lock").addEventListener("click", () => {
  // The click that ends a hold is the hold's, not a touch that locks again.
  if (heldToUnlock) { heldToUnlock = false; return; }
  if (state && !state.locked) setLocked(true);
});
$("lock").addEventListener("contextmenu", (e) => e.preventDefault());   // a long touch is not a menu

// Track names, written into the next takes' files.
$("names").addEventListener("click", () => {
  if (state === null || refusedWhileLocked()) return;
  const list = $("namelist");
  list.replaceChildren(...state.channels.map((c) => {
    const label = document.createElement("label");
    const input = document.createElement("input");
    input.value = c.trackName || "";
    input.maxLength = 64;
    input.dataset.channel = c.number;
    input.dataset.was = input.value;
    input.autocomplete = "off";
    label.append(String(c.number), input);
    return label;
  }));
  const dialog = $("naming");
  dialog.returnValue = "";
  dialog.showModal();
  dialog.addEventListener("close", async () => {
    if (dialog.returnValue !== "yes") return;
    const names = {};
    for (const input of list.querySelectorAll("input"))
      if (input.value.trim() !== input.dataset.was) names[input.dataset.channel] = input.value.trim();
    if (Object.keys(names).length === 0) return;
    const { status, answer } = await post("/api/names", { names });
    if (status !== 200) note(answer.error || `the names did not change (${status})`, true);
  }, { once: true });
});

// The bit depth of the next takes, from the depths the recorder offers ("32 float" for IEEE float).
function showBits(s, locked) {
  const select = $("bits");
  const offered = (s.bitDepths || [s.bits]).join(",");
  if (select.dataset.offered !== offered) {
    select.replaceChildren(...(s.bitDepths || [s.bits]).map((bits) => {
      const option = document.createElement("option");
      option.value = String(bits);
      option.textContent = bits === 32 ? "32 float" : String(bits);
      return option;
    }));
    select.dataset.offered = offered;
  }
  select.disabled = s.recording || locked;
  if (document.activeElement !== select && select.value !== String(s.bits)) select.value = String(s.bits);
}

$("bits").addEventListener("change", async () => {
  if (refusedWhileLocked()) return;
  const bits = Number($("bits").value);
  const { status, answer } = await post("/api/bits", { bits });
  if (status !== 200) {
    note(answer.error || `the bit depth did not change (${status})`, true);
    if (state) $("bits").value = String(state.bits);
  }
});
// The take's scene, note and circle (Broadcast Wave files carry them): the running take's while
// one records, the next take's otherwise. A field being edited is left alone.
function showNotes(s) {
  $("notes").hidden = !s.broadcastWave;
  if (!s.broadcastWave) return;
  const notes = (s.recording ? s.takeNotes : s.nextNotes) || { scene: "", note: "", circled: false };
  $("notesfor").textContent = s.recording ? `take ${s.take}` : "next take";
  if (document.activeElement !== $("scene")) $("scene").value = notes.scene;
  if (document.activeElement !== $("note")) $("note").value = notes.note;
  $("circled").checked = notes.circled;
}

// `path`: "/api/notes" for the next take, or a take's own.
async function saveNotes(path, change) {
  const { status, answer } = await post(path, change);
  if (status !== 200) note(answer.error || `the notes did not change (${status})`, true);
  return status === 200;
}

function notesPath() {
  return state && state.recording ? `/api/takes/${encodeURIComponent(state.take)}` : "/api/notes";
}

$("scene").addEventListener("change", () => saveNotes(notesPath(), { scene: $("scene").value }));
$("note").addEventListener("change", () => saveNotes(notesPath(), { note: $("note").value }));
$("circled").addEventListener("change", () => saveNotes(notesPath(), { circled: $("circled").checked }));

// A closed take's notes, changed in its files from its row in the list.
function takeNotesEditor(take) {
  const form = document.createElement("form");
  form.className = "takenotes";
  const field = (label, input) => {
    const wrap = document.createElement("label");
    wrap.className = "field";
    wrap.append(label + " ", input);
    form.append(wrap);
    return input;
  };
  const text = (value, max) => {
    const input = document.createElement("input");
    input.value = value;
    input.maxLength = max;
    input.autocomplete = "off";
    return input;
  };
  const scene = field("Scene", text(take.scene, 64));
  const noteInput = field("Note", text(take.note, 500));
  const circled = document.createElement("input");
  circled.type = "checkbox";
  circled.checked = take.circled;
  field("circled", circled);
  const save = document.createElement("button");
  save.type = "submit";
  save.textContent = "Save notes";
  form.append(save);
  form.addEventListener("submit", async (event) => {
    event.preventDefault();
    if (await saveNotes(`/api/takes/${encodeURIComponent(take.name)}`, { scene: scene.value, note: noteInput.value, circled: circled.checked })) {
      note(`notes of ${take.name} saved in its files`);
      refreshTakes();
    }
  });
  return form;
}

// The pre-roll: each take begins that many seconds before Record. The recorder keeps it; a
// value it refuses is put back to its own.
$("preroll").addEventListener("change", async () => {
  if (refusedWhileLocked()) return;
  const seconds = Number($("preroll").value);
  const { status, answer } = await post("/api/preroll", { seconds });
  if (status !== 200) {
    note(answer.error || `the pre-roll did not change (${status})`, true);
    if (state) $("preroll").value = state.preRoll;
  }
});

// The prefix editor takes what the window's does, by the rule the recorder sends in its status.
$("prefix").addEventListener("input", (e) => {
  if (state === null) return;
  const cleaned = [...e.target.value].filter((c) => state.prefixCharacters.includes(c)).join("").slice(0, state.prefixMaxLength);
  if (cleaned !== e.target.value) e.target.value = cleaned;
  showNextTake();
});
$("record").addEventListener("click", () => record(false));
$("stop").addEventListener("click", stop);
$("mark").addEventListener("click", mark);
$("all").addEventListener("change", (e) => { strip.forEach((s) => { s.tick.checked = e.target.checked; }); selectChannels(); });
window.addEventListener("resize", fitMeters);

// The stream: a page whose stream has said nothing for staleMs (a network gone, a tablet that
// slept, the recorder restarted) says "not connected" and opens a new one every retryMs until
// a status comes; it then shows the recorder as it is, with no reload.
let stream = null;
let lastStatusAt = 0;
let lastTryAt = 0;

function connect() {
  if (stream) stream.close();
  lastTryAt = performance.now();
  stream = new EventSource("/api/stream");
  stream.onmessage = (e) => show(JSON.parse(e.data));
  stream.onerror = () => {
    // The browser's own retry waits seconds: ours comes sooner.
    stream.close();
    if (online) { online = false; showState(); }
  };
}

function watch() {
  const now = performance.now();
  if (online && now - lastStatusAt > staleMs) {
    online = false;
    document.body.dataset.silentMs = Math.round(now - lastStatusAt);   // how long it took to tell
    showState();
  }
  // A stream still connecting (a slow link, a recorder busy waking up) is given connectMs.
  const connecting = stream !== null && stream.readyState === EventSource.CONNECTING && now - lastTryAt < connectMs;
  if (!online && !connecting && now - lastTryAt >= retryMs) connect();
}

document.addEventListener("visibilitychange", () => { if (!document.hidden) watch(); });
window.addEventListener("online", () => connect());

connect();
refreshTakes();
setInterval(watch, 250);
setInterval(refreshTakes, 3000);
$("moretakes").addEventListener("click", () => { takesPages++; refreshTakes(); });
