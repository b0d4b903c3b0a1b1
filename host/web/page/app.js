// qx768-poll's dashboard: polls the JSON endpoints at the display's rate and
// draws what they hold. Every text from the poller goes in as text (never as
// markup), so a tag name or status cannot become part of the page.
(function () {
  "use strict";

  let info = null;
  const selected = new Set(JSON.parse(sessionStorage.getItem("qx768-trends") || "[]"));
  const charts = new Map(); // name -> {plot, box}
  const rows = new Map();   // name -> row elements
  let serverOffsetMs = 0;   // server clock - browser clock

  function el(tag, text, cls) {
    const e = document.createElement(tag);
    if (text !== undefined) e.textContent = text;
    if (cls) e.className = cls;
    return e;
  }

  async function getJson(path) {
    const r = await fetch(path, {cache: "no-store"});
    if (!r.ok) throw new Error(path + ": " + r.status);
    const now = r.headers.get("X-QX768-Now-Ms");
    if (now) serverOffsetMs = Number(now) - Date.now();
    return r.json();
  }

  function age(ms) {
    if (ms < 0) ms = 0;
    if (ms < 10000) return (ms / 1000).toFixed(1) + " s";
    if (ms < 120000) return Math.round(ms / 1000) + " s";
    if (ms < 7200000) return Math.round(ms / 60000) + " min";
    return Math.round(ms / 3600000) + " h";
  }

  function connection(ok, text) {
    const c = document.getElementById("connection");
    c.textContent = text;
    c.classList.toggle("lost", !ok);
  }

  function showInfo() {
    document.getElementById("line").textContent = info.line;
    const dl = document.getElementById("options");
    dl.replaceChildren();
    for (const [k, v] of info.options) {
      dl.append(el("dt", k), el("dd", v));
    }
    document.getElementById("trend-span").textContent =
      "The last " + info.trend_minutes + " min, one point every " + info.trend_step_ms / 1000 + " s.";
    if (info.writes) {
      document.getElementById("token-box").hidden = false;
      document.querySelector("th.write-col").hidden = false;
      document.getElementById("write-hint").textContent = " Writable: " + info.writable.join(", ") + ".";
      const t = document.getElementById("token");
      t.value = sessionStorage.getItem("qx768-token") || "";
      t.addEventListener("change", () => sessionStorage.setItem("qx768-token", t.value));
    }
  }

  function sayWrite(ok, text) {
    const out = document.getElementById("write-outcome");
    out.className = "write-outcome" + (ok === null ? "" : ok ? " ok" : " refused");
    out.textContent = text;
  }

  // Follows a queued write until the poller says whether it reached the PLC.
  async function follow(id, label) {
    for (let k = 0; k < 120; k++) {
      await new Promise(done => setTimeout(done, 500));
      try {
        const w = (await getJson("/api/writes")).writes.find(x => x.id === id);
        if (w && w.state === "written") return sayWrite(true, label + " written to the PLC");
        if (w && w.state === "not_written") return sayWrite(false, label + " not written: " + w.why);
      } catch (e) {
        // Asked again in a moment.
      }
    }
    sayWrite(false, label + ": no outcome yet");
  }

  async function write(variable, input) {
    const label = variable + " = " + input.value;
    sayWrite(null, "writing " + label + " ...");
    try {
      const r = await fetch("/api/write", {
        method: "POST",
        headers: {"Content-Type": "application/json", "X-QX768-Token": document.getElementById("token").value},
        body: JSON.stringify({name: variable, value: input.value}),
      });
      const body = await r.json().catch(() => ({error: "HTTP " + r.status}));
      if (!r.ok) return sayWrite(false, variable + ": " + body.error);
      sayWrite(null, body.outcome);
      follow(body.id, label);
    } catch (e) {
      sayWrite(false, variable + ": " + e.message);
    }
  }

  function makeRow(v) {
    const tr = document.createElement("tr");
    tr.dataset.name = v.name;
    const box = el("input");
    box.type = "checkbox";
    box.checked = selected.has(v.name);
    box.addEventListener("change", () => {
      if (box.checked) selected.add(v.name); else selected.delete(v.name);
      sessionStorage.setItem("qx768-trends", JSON.stringify([...selected]));
      refreshTrends();
    });
    const pick = el("td");
    pick.append(box);
    const r = {
      tr: tr,
      value: el("td", "", "value"),
      status: el("td", "", "status"),
      age: el("td", "", "age num"),
    };
    tr.append(pick, el("td", v.name, "name"), el("td", String(v.station), "num"),
      el("td", v.table + ":" + v.address), r.value, r.status, r.age);
    if (info && info.writes) {
      const td = el("td", "", "write");
      if (v.writable) {
        const input = el("input");
        input.placeholder = "value";
        const go = el("button", "write");
        go.addEventListener("click", () => write(v.name, input));
        td.append(input, go);
      }
      tr.append(td);
    }
    return r;
  }

  function showValues(data) {
    const body = document.querySelector("#values tbody");
    const seen = new Set();
    for (const v of data.values) {
      seen.add(v.name);
      let r = rows.get(v.name);
      if (!r) {
        r = makeRow(v);
        rows.set(v.name, r);
        body.append(r.tr);
      }
      // A register map names the unit of its engineering values.
      r.value.textContent = v.value === null ? "" : (v.unit ? v.value + " " + v.unit : v.value);
      r.status.textContent = v.status_text;
      r.status.dataset.status = v.status;
      r.status.className = "status st-" + v.status;
      r.tr.classList.toggle("stale", v.status !== "good" && v.read_ms !== null);
      r.age.dataset.readMs = v.read_ms === null ? "" : String(v.read_ms);
    }
    for (const [name, r] of rows) {
      if (!seen.has(name)) { r.tr.remove(); rows.delete(name); }
    }
    tickAges();
    document.getElementById("scan").textContent = "Scan " + data.scan + ", " + data.scan_ms + " ms" +
      (data.line_up ? "" : "; the line is down");
  }

  function tickAges() {
    const now = Date.now() + serverOffsetMs;
    for (const r of rows.values()) {
      const t = r.age.dataset.readMs;
      r.age.textContent = t ? age(now - Number(t)) : "never";
    }
  }

  function showStations(data) {
    const body = document.querySelector("#stations tbody");
    body.replaceChildren();
    for (const s of data.stations) {
      const tr = document.createElement("tr");
      tr.dataset.station = String(s.station);
      const mean = s.replies > 0 ? (s.reply_seconds_sum / s.replies * 1000).toFixed(1) + " ms" : "";
      for (const v of [s.station, s.requests, s.good, s.timeouts, s.crc_errors, s.wrong_length, s.bad_replies,
                       s.exceptions, s.retries, s.given_up, s.late_replies]) {
        tr.append(el("td", String(v), "num"));
      }
      tr.append(el("td", mean, "num"));
      tr.append(el("td", s.demoted ? "demoted" : "no", s.demoted ? "demoted-yes" : ""));
      body.append(tr);
    }
  }

  function chartFor(name) {
    let c = charts.get(name);
    if (c) return c;
    const box = el("div", undefined, "trend");
    box.dataset.name = name;
    box.append(el("h3", name));
    document.getElementById("trends").append(box);
    const plot = new uPlot({
      width: 560, height: 220,
      scales: {x: {time: true}},
      series: [{}, {label: name, stroke: "#1565c0", width: 2, spanGaps: false}],
      axes: [{}, {size: 60}],
    }, [[], []], box);
    c = {plot: plot, box: box};
    charts.set(name, c);
    return c;
  }

  async function refreshTrends() {
    for (const [name, c] of charts) {
      if (!selected.has(name)) { c.plot.destroy(); c.box.remove(); charts.delete(name); }
    }
    for (const name of selected) {
      if (!rows.has(name)) continue;
      try {
        const t = await getJson("/api/trend?name=" + encodeURIComponent(name));
        const xs = [], ys = [];
        t.values.forEach((v, k) => { xs.push((t.first_ms + k * t.step_ms) / 1000); ys.push(v); });
        const c = chartFor(name);
        c.plot.setData([xs, ys]);
        c.box.dataset.points = String(ys.filter(v => v !== null).length);
      } catch (e) {
        // The next round tries again.
      }
    }
  }

  let shownScan = null;

  // The values, unless the poller has no newer scan than the one shown
  // (answered 204): null then.
  async function newValues() {
    const r = await fetch("/api/values" + (shownScan === null ? "" : "?since=" + shownScan), {cache: "no-store"});
    if (!r.ok) throw new Error("/api/values: " + r.status);
    const now = r.headers.get("X-QX768-Now-Ms");
    if (now) serverOffsetMs = Number(now) - Date.now();
    return r.status === 204 ? null : r.json();
  }

  async function poll() {
    try {
      const [values, stations] = await Promise.all([newValues(), getJson("/api/stations")]);
      if (values) {
        showValues(values);
        shownScan = values.scan;
      }
      showStations(stations);
      connection(true, "updated " + new Date().toLocaleTimeString());
    } catch (e) {
      connection(false, "no answer from qx768-poll (" + e.message + ")");
    }
    setTimeout(poll, info.refresh_ms);
  }

  async function trends() {
    await refreshTrends();
    setTimeout(trends, Math.max(info.refresh_ms, info.trend_step_ms));
  }

  async function start() {
    try {
      info = await getJson("/api/info");
    } catch (e) {
      connection(false, "no answer from qx768-poll");
      setTimeout(start, 2000);
      return;
    }
    showInfo();
    setInterval(tickAges, 500);
    await poll();
    trends();
  }

  start();
})();
