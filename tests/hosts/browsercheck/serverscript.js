// Runs a server-script page (<% … %> blocks in JavaScript, as the platform's
// web page server runs the viewer and saved-views pages) with stand-ins of
// Response, Request, Server, Session and the OLAP client's web-client object,
// and writes the HTML a browser would receive: once for each answer of the
// page's parameter check (OLAP.CheckParameters), or once when the page has none.
//
//   node serverscript.js PAGE OUT_PREFIX
//
// writes OUT_PREFIX.BRANCH.html and OUT_PREFIX.BRANCH.log for BRANCH in
// allok, more, error (or OUT_PREFIX.run.html and .log; OUT_PREFIX.static.html
// for a VBScript page, whose blocks are left out), and prints the
// branches written, a line each. The log has a line for each call of
// top.__mark (script that a value smuggled into the server's own code:
// "mark N"), the redirect ("redirect URL"; the HTML then links to it, so the
// browser check sees its parameters) and a failure of the script ("error TEXT").
"use strict";
const fs = require("fs");
const vm = require("vm");

const [page, prefix] = process.argv.slice(2);
if (!page || !prefix) {
    console.error("usage: node serverscript.js PAGE OUT_PREFIX");
    process.exit(2);
}
const source = fs.readFileSync(page, "utf8");

// The page as one script: text written as it stands, <%= %> written as the
// value of its expression, <% %> run as code; <%@ %> and <% @… %> directives dropped.
function translate(text) {
    let code = "";
    let at = 0;
    for (;;) {
        const open = text.indexOf("<%", at);
        if (open < 0) {
            code += "Response.Write(" + JSON.stringify(text.slice(at)) + ");\n";
            return code;
        }
        code += "Response.Write(" + JSON.stringify(text.slice(at, open)) + ");\n";
        const close = text.indexOf("%>", open + 2);
        if (close < 0) throw new SyntaxError("a <% block without its %>");
        const block = text.slice(open + 2, close);
        if (block.startsWith("=")) code += "Response.Write(String(" + block.slice(1) + "));\n";
        else if (!/^\s*@/.test(block)) code += block + "\n";
        at = close + 2;
    }
}

class End {}

function run(branchStatus) {
    const out = [];
    const log = [];
    const session = { BrowserLanguage: "en" };
    const Response = {
        Expires: 0, ContentType: "", Charset: "",
        Write(text) { out.push(String(text)); },
        Clear() { out.length = 0; },
        Redirect(url) { log.push("redirect " + String(url)); out.length = 0; out.push(redirectPage(String(url))); throw new End(); },
        End() { throw new End(); },
    };
    const Session = function (name) { return session[name]; };
    Session.CodePage = 65001;
    const Request = function (name) { return ""; };
    Request.QueryString = function () { return ""; };
    Request.Form = function () { return ""; };
    Request.ServerVariables = function () { return ""; };
    const application = { ChangePage() {}, ClearUndoStacks() {} };
    const OLAP = function (name) { return name === "Application" ? application : null; };
    Object.assign(OLAP, {
        // The client's own scripts, as far as the pages call them.
        RenderIncludes() {
            Response.Write("<script>function RepositionForTitle() {} function InvokeSetParametersDialog(id) {}" +
                           " function showSaveViewDialog(language, token, id) {}</script>");
        },
        FetchProjectForObject() {},
        FetchProjectForObject2() { return false; },
        CheckParameters() { return branchStatus; },
        HandleCommands() { return true; },
        GetView(name) { return "<div class=\"olap-view\"></div>"; },
    });
    const Server = {
        CreateObject(progId) { return progId === "Tarrowin115.Qvri.Manager.1" ? OLAP : {}; },
        URLEncode(text) { return encodeURIComponent(String(text)); },
    };
    const top = { __mark(n) { log.push("mark " + n); } };
    const context = vm.createContext({ Response, Session, Request, Server, top, window: top });
    try {
        vm.runInContext(translate(source), context, { filename: page, timeout: 5000 });
    } catch (e) {
        if (!(e instanceof End)) log.push("error " + String(e && e.name ? e.name + ": " + e.message : e).replace(/\s+/g, " "));
    }
    return { html: out.join(""), log };
}

function redirectPage(url) {
    const attribute = url.replace(/&/g, "&amp;").replace(/"/g, "&quot;").replace(/</g, "&lt;").replace(/>/g, "&gt;");
    return "<!DOCTYPE html><html><body><a id=\"redirect\" href=\"" + attribute + "\">redirect</a></body></html>";
}

// A VBScript page (the ActiveX viewer's) is not run: what the plug-in wrote
// outside its blocks goes to the browser as it stands, each <%= %> as an empty text.
if (/^\s*<%@\s*Language\s*=\s*VBScript/i.test(source)) {
    const html = source.replace(/<%=[\s\S]*?%>/g, "").replace(/<%[\s\S]*?%>/g, "");
    fs.writeFileSync(`${prefix}.static.html`, html);
    fs.writeFileSync(`${prefix}.static.log`, "");
    console.log("static");
    process.exit(0);
}

const branches = /CheckParameters\s*\(/.test(source) ? { allok: 0, more: 1, error: 2 } : { run: 0 };
for (const [branch, status] of Object.entries(branches)) {
    const result = run(status);
    fs.writeFileSync(`${prefix}.${branch}.html`, result.html);
    fs.writeFileSync(`${prefix}.${branch}.log`, result.log.map((line) => line + "\n").join(""));
    console.log(branch);
}
