// The assistant's mini-markdown: paragraphs, bullet and numbered lists, headings as bold lines,
// bold, code and links. Nothing in the text is ever taken as HTML; a link opens only an in-app
// route or an http(s) address, any other target shows its label alone.
import { Box, Code, Link, List, Text } from "@chakra-ui/react";
import { Fragment, type ReactNode } from "react";
import { Link as RouterLink } from "react-router";

export type RuxiLine = { text: string; heading: boolean };
export type RuxiBlock = { kind: "p"; lines: RuxiLine[] } | { kind: "ul" | "ol"; items: string[] };

export type RuxiSpan =
  | { kind: "text"; text: string }
  | { kind: "bold"; text: string }
  | { kind: "code"; text: string }
  | { kind: "route"; text: string; to: string }
  | { kind: "external"; text: string; href: string };

const BULLET = /^\s*[-*•]\s+(.*)$/;
const NUMBERED = /^\s*\d+[.)]\s+(.*)$/;
const HEADING = /^#{1,6}\s+(.*)$/;

export function parseRuxiText(text: string): RuxiBlock[] {
  const blocks: RuxiBlock[] = [];
  const lines = text.replace(/\r/g, "").split("\n").map((l) => l.replace(/\s+$/, ""));
  for (const line of lines) {
    const last = blocks[blocks.length - 1];
    if (line === "") {
      blocks.push({ kind: "p", lines: [] });
      continue;
    }
    const bullet = BULLET.exec(line);
    const numbered = bullet ? null : NUMBERED.exec(line);
    if (bullet || numbered) {
      const kind = bullet ? "ul" : "ol";
      const item = (bullet ?? numbered)![1];
      if (last && last.kind === kind) last.items.push(item);
      else blocks.push({ kind, items: [item] });
      continue;
    }
    const heading = HEADING.exec(line);
    const entry: RuxiLine = heading ? { text: heading[1], heading: true } : { text: line, heading: false };
    if (last && last.kind === "p") last.lines.push(entry);
    else blocks.push({ kind: "p", lines: [entry] });
  }
  return blocks.filter((b) => (b.kind === "p" ? b.lines.length > 0 : b.items.length > 0));
}

// A path of this application; "//host" and "/\host" are other hosts to a browser.
const IN_APP = /^\/(?![/\\])/;
// A backslash before a punctuation mark shows that mark as it is: the service writes text from
// records so, and it never starts or ends a span.
const ESCAPED = /\\([!-/:-@[-`{-~])/g;
const SPAN = /\*\*((?:\\.|[^\\])+?)\*\*|`((?:\\.|[^`\\])+)`|\[((?:\\.|[^\]\\])+)\]\(([^\s)]+)\)|\\([!-/:-@[-`{-~])/g;
const unescape = (text: string) => text.replace(ESCAPED, "$1");

export function parseSpans(line: string): RuxiSpan[] {
  const spans: RuxiSpan[] = [];
  let at = 0;
  const plain = (text: string) => {
    if (!text) return;
    const last = spans[spans.length - 1];
    if (last?.kind === "text") last.text += text;
    else spans.push({ kind: "text", text });
  };
  for (const m of line.matchAll(SPAN)) {
    plain(line.slice(at, m.index));
    at = (m.index ?? 0) + m[0].length;
    if (m[5] !== undefined) plain(m[5]);
    else if (m[1] !== undefined) spans.push({ kind: "bold", text: unescape(m[1]) });
    else if (m[2] !== undefined) spans.push({ kind: "code", text: unescape(m[2]) });
    else {
      const [label, target] = [unescape(m[3]), m[4]];
      if (IN_APP.test(target)) spans.push({ kind: "route", text: label, to: target });
      else if (/^https?:\/\/[^/]/i.test(target)) spans.push({ kind: "external", text: label, href: target });
      else plain(label);
    }
  }
  plain(line.slice(at));
  return spans;
}

function Spans({ line }: { line: string }) {
  return (
    <>
      {parseSpans(line).map((s, i) => {
        switch (s.kind) {
          case "bold":
            return <strong key={i}>{s.text}</strong>;
          case "code":
            return (
              <Code key={i} size="sm" bg="bg.muted">
                {s.text}
              </Code>
            );
          case "route":
            return (
              <Link key={i} asChild color="brand.fg" textDecoration="underline">
                <RouterLink to={s.to}>{s.text}</RouterLink>
              </Link>
            );
          case "external":
            return (
              <Link key={i} href={s.href} target="_blank" rel="noopener noreferrer" color="brand.fg" textDecoration="underline">
                {s.text}
              </Link>
            );
          default:
            return <Fragment key={i}>{s.text}</Fragment>;
        }
      })}
    </>
  );
}

export function renderRuxiText(text: string): ReactNode {
  return (
    <Box display="flex" flexDirection="column" gap="2">
      {parseRuxiText(text).map((b, i) =>
        b.kind === "p" ? (
          <Text key={i}>
            {b.lines.map((l, j) => (
              <Fragment key={j}>
                {j > 0 && <br />}
                {l.heading ? (
                  <strong>
                    <Spans line={l.text} />
                  </strong>
                ) : (
                  <Spans line={l.text} />
                )}
              </Fragment>
            ))}
          </Text>
        ) : (
          <List.Root key={i} as={b.kind} ps="5" listStyleType={b.kind === "ul" ? "disc" : "decimal"}>
            {b.items.map((item, j) => (
              <List.Item key={j}>
                <Spans line={item} />
              </List.Item>
            ))}
          </List.Root>
        ),
      )}
    </Box>
  );
}
