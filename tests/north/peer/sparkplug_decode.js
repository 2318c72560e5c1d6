// Decodes Sparkplug B payloads with the npm package sparkplug-payload, an
// implementation independent of ours. Input (argv[2]): lines "TOPIC HEX".
// Output: one JSON object a message, 64-bit numbers as decimal strings.
"use strict";
const fs = require("fs");
const sparkplug = require("sparkplug-payload").get("spBv1.0");

function plain(value, type) {
  if (type === "Float" || type === "Double") return value;
  if (value === null || value === undefined) return value === undefined ? null : value;
  if (typeof value.toString === "function" && typeof value.low === "number" && typeof value.high === "number") {
    return value.toString();
  }
  if (typeof value === "bigint") return value.toString();
  if (typeof value === "number" && !Number.isInteger(value)) return value;
  if (typeof value === "number") return String(value);
  return value;
}

for (const line of fs.readFileSync(process.argv[2], "utf8").split("\n")) {
  if (!line.trim()) continue;
  const space = line.indexOf(" ");
  const topic = line.slice(0, space);
  const payload = sparkplug.decodePayload(Buffer.from(line.slice(space + 1), "hex"));
  const metrics = (payload.metrics || []).map((m) => {
    const properties = {};
    for (const [key, p] of Object.entries(m.properties || {})) properties[key] = {type: p.type, value: plain(p.value, p.type)};
    return {name: m.name, type: m.type, value: plain(m.value, m.type), timestamp: plain(m.timestamp), properties};
  });
  console.log(JSON.stringify({topic, seq: plain(payload.seq), timestamp: plain(payload.timestamp), metrics}));
}
