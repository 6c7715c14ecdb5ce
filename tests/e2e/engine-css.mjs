// The style check of the host's own engine (Qt WebEngine 6.4 = Chromium 102), shared by the suites
// that open screens in the real host: RECORDER goes into every document before its scripts run
// (Page.addScriptToEvaluateOnNewDocument), CHECK then answers {problems, rules}.
// Put into every document before its own scripts run: keeps the text of each rule handed over.
export const RECORDER = `(() => {
  if (window.__zuvCss) return;
  const seen = (window.__zuvCss = { rules: [], thrown: [], styles: [] });
  const insert = CSSStyleSheet.prototype.insertRule;
  CSSStyleSheet.prototype.insertRule = function (rule, index) {
    seen.rules.push(String(rule));
    try {
      return insert.call(this, rule, index);
    } catch (error) {
      seen.thrown.push(String(rule));
      throw error;
    }
  };
  const replaceSync = CSSStyleSheet.prototype.replaceSync;
  CSSStyleSheet.prototype.replaceSync = function (text) {
    seen.styles.push(String(text));
    return replaceSync.call(this, text);
  };
  const styleText = () => {
    for (const el of document.querySelectorAll("style")) if (el.textContent) seen.styles.push(el.textContent);
  };
  new MutationObserver(styleText).observe(document, { subtree: true, childList: true, characterData: true });
})();`;

// Runs in the page: splits the recorded texts into rules and checks each with the engine itself.
export const CHECK = `(async () => {
  const seen = window.__zuvCss;
  const texts = [...seen.rules, ...new Set(seen.styles)];
  for (const sheet of document.styleSheets) {
    if (!sheet.href) continue;
    try {
      texts.push(await (await fetch(sheet.href)).text());
    } catch {
      // The host's scheme may not answer the page's own fetch: the parsed text still shows color-mix.
      texts.push([...sheet.cssRules].map((r) => r.cssText).join("\\n"));
    }
  }
  const problems = [];
  for (const rule of seen.thrown) problems.push("rule refused: " + rule.slice(0, 200));

  // Top-level pieces of a block: "prelude { body }" rules and "name: value" declarations.
  function pieces(text) {
    const out = [];
    let depth = 0, start = 0, quote = null, paren = 0, open = -1;
    for (let i = 0; i < text.length; i++) {
      const c = text[i];
      if (quote) { if (c === "\\\\") i++; else if (c === quote) quote = null; continue; }
      if (c === '"' || c === "'") quote = c;
      else if (text.startsWith("/*", i)) { const end = text.indexOf("*/", i + 2); i = end < 0 ? text.length : end + 1; }
      else if (c === "(") paren++;
      else if (c === ")") paren--;
      else if (c === "{") { if (depth++ === 0) open = i; }
      else if (c === "}") {
        if (--depth === 0) {
          out.push({ prelude: text.slice(start, open).trim(), body: text.slice(open + 1, i) });
          start = i + 1;
        }
      } else if (c === ";" && depth === 0 && paren === 0) {
        const decl = text.slice(start, i).trim();
        if (decl) out.push({ decl });
        start = i + 1;
      }
    }
    const rest = text.slice(start).trim();
    if (rest && depth === 0) out.push({ decl: rest });
    return out;
  }

  const VENDOR = /(^|[^a-z])-(moz|ms|webkit|o)-/;
  // The engine's own parser says whether it keeps a selector.
  const scratch = new CSSStyleSheet();
  function parses(selector) {
    try {
      scratch.insertRule(selector + "{}", 0);
      scratch.deleteRule(0);
      return true;
    } catch {
      return false;
    }
  }
  function declaration(decl, where) {
    const colon = decl.indexOf(":");
    if (colon < 0) return problems.push(where + ": not a declaration: " + decl);
    const prop = decl.slice(0, colon).trim();
    const value = decl.slice(colon + 1).replace(/!important\\s*$/, "").trim();
    // Prefixed copies are written for other engines beside the standard form.
    if (prop.startsWith("--") || VENDOR.test(prop) || VENDOR.test(value)) return;
    if (!CSS.supports(prop, value)) problems.push(where + ": dropped " + prop + ": " + value);
  }

  function block(text, where, inKeyframes) {
    for (const piece of pieces(text)) {
      if (piece.decl !== undefined) {
        if (!piece.decl.startsWith("@")) declaration(piece.decl, where);
        continue;
      }
      const { prelude, body } = piece;
      if (/^@(-webkit-)?keyframes/.test(prelude)) block(body, prelude, true);
      else if (prelude.startsWith("@font-face") || prelude.startsWith("@property")) continue;
      else if (prelude.startsWith("@")) block(body, where + " " + prelude, false);
      else if (inKeyframes) block(body, where + " " + prelude, false);
      else {
        if (!VENDOR.test(prelude) && !parses(prelude)) problems.push("selector dropped: " + prelude.slice(0, 200));
        block(body, prelude.slice(0, 120), false);
      }
    }
  }

  for (const text of texts) {
    if (text.includes("color-mix(")) problems.push("color-mix: " + text.slice(0, 300));
    block(text, "(top)", false);
  }
  return { problems: [...new Set(problems)], rules: texts.length };
})()`;
