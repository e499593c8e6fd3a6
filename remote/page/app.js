"use strict";
// The recorder's page: everything it shows comes from the live stream (/api/stream), everything
// it does goes through the API (POST with a JSON body). Several pages stay in step because they
// all show the recorder's state, not their own.

const $ = (id) => document.getElementById(id);
let state = null;
let strip = [];       // per channel: { box, segments }
let meterLook = null; // the meters' segment count and colours from the bottom, as the status gives them
let takesShown = "";

async function post(path, body) {
  const response = await fetch(path, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify(body),
    credentials: "same-origin",
  });
  let answer = {};
  try { answer = await response.json(); } catch (e) { /* no body */ }
  return { status: response.status, answer };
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
  strip = channels.map((c) => {
    const cell = document.createElement("div");
    cell.className = "channel";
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
    cell.append(meter, label);
    box.append(cell);
    return { tick, segments };
  });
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
    }
  }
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

function show(s) {
  const first = state === null;
  state = s;
  const segmentsChanged = meterLook === null || meterLook.segments !== s.meter.segments;
  meterLook = s.meter;
  if (first || segmentsChanged || strip.length !== s.channels.length) buildStrip(s.channels);
  const lost = s.deviceState === "lost";
  $("device").textContent = `${s.device} · ${s.rate} Hz · ${s.bits} bit${s.broadcastWave ? " · Broadcast Wave" : ""}`
    + (lost ? ` · device lost${s.deviceNote ? ": " + s.deviceNote : ""}` : "");
  $("device").classList.toggle("lost", lost);
  if (first) {
    $("prefix").maxLength = s.prefixMaxLength;
    $("prefix").value = s.prefix;
  }
  s.channels.forEach((c, i) => {
    if (document.activeElement !== strip[i].tick) strip[i].tick.checked = c.ticked;
    strip[i].tick.disabled = s.recording;
    showMeter(strip[i].segments, c.segments);
  });
  $("all").checked = s.channels.length > 0 && s.channels.every((c) => c.ticked);
  $("all").disabled = s.recording;
  $("record").disabled = s.recording || lost;
  $("stop").disabled = !s.recording;
  $("prefix").disabled = s.recording;
  $("counter").textContent = s.counter;
  $("free").textContent = s.disk.free;
  $("remaining").textContent = s.disk.remaining;
  $("size").textContent = s.disk.size;
  showTakeState(s);
  listTakeNews(s);
}

async function refreshTakes() {
  const response = await fetch("/api/takes", { credentials: "same-origin" });
  if (!response.ok) return;
  const takes = await response.json();
  const text = JSON.stringify(takes);
  if (text === takesShown) return;
  takesShown = text;
  const table = document.createElement("table");
  table.innerHTML = "<tr><th>take</th><th>file</th><th>length</th><th>size</th><th>closed</th></tr>";
  for (const take of takes) {
    for (const f of take.files) {
      const row = table.insertRow();
      row.insertCell().textContent = take.name;
      const link = document.createElement("a");
      link.href = f.url;
      link.textContent = f.name;
      link.download = f.name;
      row.insertCell().append(link);
      row.insertCell().textContent = `${f.seconds.toFixed(1)} s`;
      row.insertCell().textContent = `${(f.bytes / 1048576).toFixed(1)} MB`;
      // How the take that made the file ended it, where the recorder knows it.
      const closed = row.insertCell();
      if (f.cutShort === true) {
        closed.textContent = `cut short (${f.reason})`;
        row.className = "error";
      } else if (f.cutShort === false) {
        closed.textContent = "whole";
      }
    }
  }
  $("takelist").replaceChildren(table);
}

async function record(overwrite) {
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

async function stop() {
  $("stop").disabled = true;
  const { status, answer } = await post("/api/stop", {});
  if (status !== 200) note(answer.error || `the take did not stop (${status})`, true);
  refreshTakes();
}

// The prefix editor takes what the window's does, by the rule the recorder sends in its status.
$("prefix").addEventListener("input", (e) => {
  if (state === null) return;
  const cleaned = [...e.target.value].filter((c) => state.prefixCharacters.includes(c)).join("").slice(0, state.prefixMaxLength);
  if (cleaned !== e.target.value) e.target.value = cleaned;
});
$("record").addEventListener("click", () => record(false));
$("stop").addEventListener("click", stop);
$("all").addEventListener("change", (e) => { strip.forEach((s) => { s.tick.checked = e.target.checked; }); selectChannels(); });

function connect() {
  const stream = new EventSource("/api/stream");
  stream.onmessage = (e) => show(JSON.parse(e.data));
  stream.onerror = () => { $("device").textContent = "connection lost: trying again…"; };
}

connect();
refreshTakes();
setInterval(refreshTakes, 3000);
