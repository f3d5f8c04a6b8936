// Parses a KDL file with @bgotink/kdl, the JavaScript reader we compare with.
import { readFileSync } from "node:fs";
import { parse } from "@bgotink/kdl";

const text = readFileSync(process.argv[2], "utf8");
const document = parse(text);
console.log(`${document.nodes.length} top-level nodes`);
