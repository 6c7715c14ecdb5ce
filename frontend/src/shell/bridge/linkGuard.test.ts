import { afterEach, describe, expect, it } from "vitest";
import { externalLinkTarget } from "./linkGuard";

const PAGE = "http://localhost/app/documentos";

function clickOn(html: string, init: MouseEventInit = {}, prevent = false) {
  document.body.innerHTML = html;
  const target = document.querySelector("[data-click]") ?? document.body.firstElementChild!;
  const event = new MouseEvent("click", { bubbles: true, cancelable: true, button: 0, ...init });
  if (prevent) event.preventDefault();
  Object.defineProperty(event, "target", { value: target });
  return externalLinkTarget(event, PAGE);
}

afterEach(() => {
  document.body.innerHTML = "";
});

describe("external link guard", () => {
  it.each([
    ["another web site", '<a href="https://agt.minfin.gov.ao/x">x</a>', "https://agt.minfin.gov.ao/x"],
    ["an inner element of an external link", '<a href="https://example.ao"><span data-click>x</span></a>', "https://example.ao/"],
    ["mail", '<a href="mailto:apoio@zuvarento.ao">x</a>', "mailto:apoio@zuvarento.ao"],
    ["telephone", '<a href="tel:+244923456789">x</a>', "tel:+244923456789"],
    ["own origin in a new window", '<a href="/app/talao" target="_blank">x</a>', "http://localhost/app/talao"],
    ["same origin, no new window: stays in the page", '<a href="/app/balcao">x</a>', null],
    ["a relative link", '<a href="clientes">x</a>', null],
    ["a fragment", '<a href="#topo">x</a>', null],
    ["an empty href", '<a href="">x</a>', null],
    ["no href", "<a>x</a>", null],
    ["another scheme", '<a href="javascript:alert(1)">x</a>', null],
    ["a blob in a new window", '<a href="blob:http://localhost/1" target="_blank">x</a>', null],
    ["not a link", "<button>x</button>", null],
  ])("%s", (_name, html, expected) => {
    expect(clickOn(html)).toBe(expected);
  });

  it.each([
    ["Ctrl", { ctrlKey: true }],
    ["Meta", { metaKey: true }],
    ["Shift", { shiftKey: true }],
    ["Alt", { altKey: true }],
    ["the middle button", { button: 1 }],
  ])("a click with %s is left to the web view", (_name, init) => {
    expect(clickOn('<a href="https://example.ao">x</a>', init)).toBeNull();
  });

  it("a click already cancelled is ignored", () => {
    expect(clickOn('<a href="https://example.ao">x</a>', {}, true)).toBeNull();
  });
});
