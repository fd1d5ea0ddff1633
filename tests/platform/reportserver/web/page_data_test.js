// The console's shared form scripts (styles/shared/utility.js and kmxhelper.js)
// run in a small stand-in of the browser's page: elements by id, named forms
// whose submit is recorded, and a DOM document whose attributes are recorded in
// order. Run: node page_data_test.js WEB_DIRECTORY
"use strict";
const assert = require("assert");
const fs = require("fs");
const path = require("path");
const vm = require("vm");

const web = process.argv[2];
if (!web) {
    console.error("usage: node page_data_test.js WEB_DIRECTORY");
    process.exit(2);
}

// A page with the given elements ({id: {type, value, checked}}) and forms
// ({name: [field names]}); alerts and submitted forms are recorded.
function makePage(elements, forms) {
    const alerts = [];
    const submitted = [];
    const byId = {};
    for (const id of Object.keys(elements)) byId[id] = Object.assign({ id, focus() {} }, elements[id]);
    const formObjects = {};
    for (const name of Object.keys(forms)) {
        const fields = {};
        for (const field of forms[name]) fields[field] = { value: "" };
        formObjects[name] = { elements: fields, submit() { submitted.push({ form: name, xml: fields.xml.value }); } };
    }
    class Element {
        constructor(name) { this.name = name; this.attributes = []; }
        setAttribute(name, value) {
            if (!/^[A-Za-z_][A-Za-z0-9_.-]*$/.test(name)) throw new Error("InvalidCharacterError");
            this.attributes.push([name, value]);
        }
    }
    const context = {
        document: {
            getElementById: (id) => byId[id] || null,
            forms: formObjects,
            implementation: { createDocument: (ns, root) => ({ documentElement: new Element(root) }) },
        },
        XMLSerializer: class {
            serializeToString(doc) {
                const root = doc.documentElement;
                return JSON.stringify([root.name, root.attributes]);
            }
        },
        alert: (text) => alerts.push(text),
    };
    vm.createContext(context);
    for (const file of ["styles/shared/kmxhelper.js", "styles/shared/utility.js"])
        vm.runInContext(fs.readFileSync(path.join(web, file), "utf8"), context, { filename: file });
    return { context, alerts, submitted, byId };
}

function run(page, code) { return vm.runInContext(code, page.context); }
function posted(page) {
    assert.strictEqual(page.submitted.length, 1, "one form posted");
    return JSON.parse(page.submitted[0].xml);
}

const cases = [];
function test(name, body) { cases.push([name, body]); }

// The logon form: three choices for AuthenticationType, the credentials only
// with the saved-credentials choice, the tab item always sent.
function logonPage(chosen) {
    const page = makePage(
        {
            atDoNotPromptForCredentials: { type: "radio", checked: false },
            atPromptForCredentials: { type: "radio", checked: false },
            atUseSavedCredentials: { type: "radio", checked: false },
            item1: { type: "text", value: "ann" },
            item2: { type: "password", value: "" },
            item3: { type: "text", value: "de" },
        },
        { logonprop: ["xml"] });
    run(page, `
        var RequiredInput = 'Please enter';
        function exceptOnlyChanged() { return false; }
        var specifics = new Array(new inputdata('item1', 'LOGON', 'USER', "User", 'ann', 'false'),
                                  new inputdata('item2', 'LOGON', 'PWD', "Password", '', 'true'),
                                  new inputdata('item3', 'LOGON', 'LANG', "Language", 'de', 'true'), '');
        var tabItem = new inputdata('analysislogon', 'no type', 'tab', "", 'datasource_logon_tab', 'true');
        tabItem.valueChanged = true;
        var removeCred = RemoveCreditials(specifics);
        specifics[specifics.length - 1] = tabItem;
        removeCred[removeCred.length - 1] = tabItem;
        var pageData = new group('pxn', new Array(
            new radiodata('atDoNotPromptForCredentials', 'AuthenticationType', 'atDoNotPromptForCredentials', removeCred),
            new radiodata('atPromptForCredentials', 'AuthenticationType', 'atPromptForCredentials', removeCred),
            new radiodata('atUseSavedCredentials', 'AuthenticationType', 'atUseSavedCredentials', specifics)));
        InputChanged(document.getElementById('${chosen}'), '${chosen}');`);
    return page;
}

test("RemoveCreditials keeps every item but USER, PWD and PASSWD, and the closing entry", () => {
    const page = makePage({}, {});
    const names = run(page, `
        RemoveCreditials(new Array(new inputdata('a', 'LOGON', 'user', '', '', 'true'),
                                   new inputdata('b', 'LOGON', 'PASSWD', '', '', 'true'),
                                   new inputdata('c', 'LOGON', 'LANG', '', '', 'true'),
                                   new inputdata('d', 'LOGON', 'Pwd', '', '', 'true'), '')).map(
            function (e) { return e === '' ? '(end)' : e.paramName; }).join(',')`);
    assert.strictEqual(names, "LANG,(end)");
});

test("saved credentials: the choice, the changed items and the tab are posted", () => {
    const page = logonPage("atUseSavedCredentials");
    run(page, `document.getElementById('item1').value = 'bob';
               InputChanged(document.getElementById('item1'), 'item1');
               doSubmitForm('', 'logonprop');`);
    assert.deepStrictEqual(posted(page), ["pagedata",
        [["AuthenticationType", "atUseSavedCredentials"], ["USER", "bob"], ["tab", "datasource_logon_tab"]]]);
});

test("prompted logon: the credentials stay behind even when changed", () => {
    const page = logonPage("atUseSavedCredentials");
    run(page, `InputChanged(document.getElementById('item1'), 'item1');
               InputChanged(document.getElementById('item3'), 'item3');
               InputChanged(document.getElementById('atPromptForCredentials'), 'atPromptForCredentials');
               doSubmitForm('', 'logonprop');`);
    assert.deepStrictEqual(posted(page), ["pagedata",
        [["AuthenticationType", "atPromptForCredentials"], ["LANG", "de"], ["tab", "datasource_logon_tab"]]]);
});

test("an empty item that must be filled stops the post with RequiredInput and its caption", () => {
    const page = logonPage("atUseSavedCredentials");
    run(page, `document.getElementById('item1').value = '';
               var result = doSubmitForm('', 'logonprop');`);
    assert.strictEqual(page.submitted.length, 0);
    assert.deepStrictEqual(page.alerts, ["Please enter User"]);
    // The same empty item does not count while another choice is made.
    run(page, `InputChanged(document.getElementById('atDoNotPromptForCredentials'), 'atDoNotPromptForCredentials');
               doSubmitForm('', 'logonprop');`);
    assert.deepStrictEqual(posted(page)[1][0], ["AuthenticationType", "atDoNotPromptForCredentials"]);
});

test("data-source form: a Test posts test=true; only changed items travel; a check box posts true or false", () => {
    const page = makePage(
        {
            item1: { type: "text", value: "srv" },
            item2: { type: "checkbox", checked: true },
            choice1: { type: "radio", checked: true },
            choice2: { type: "radio", checked: false },
            item3: { type: "text", value: "Sales" },
        },
        { cubeprop: ["xml"] });
    run(page, `
        function exceptOnlyChanged() { return false; }
        var pageData = new Array(new inputdata('item1', 'DATASOURCE', 'SERVER', 'Server', 'srv', 'false'),
            new inputdata('item2', 'DATASOURCE', 'COMPRESS', 'Compress', 'false', 'true'),
            new group('cube1', new Array(
                new radiodata('choice1', 'CUBE', 'cube1', new Array(new inputdata('item3', 'CUBE', 'CATALOG', 'Catalog', 'Sales', 'false'), '')),
                new radiodata('choice2', 'CUBE', 'cube2', new Array('')), '')), '');
        InputChanged(document.getElementById('item2'), 'item2');
        InputChanged(document.getElementById('choice2'), 'choice2');
        doSubmitForm('TestConnection', 'cubeprop');`);
    assert.deepStrictEqual(posted(page), ["pagedata",
        [["test", "true"], ["COMPRESS", "true"], ["CUBE", "cube2"]]]);
});

test("exceptOnlyChanged true sends every item; a name that is no XML name is left out; no form, no post", () => {
    const page = makePage({}, { f: ["xml"] });
    run(page, `
        function exceptOnlyChanged() { return true; }
        var pageData = new Array(new inputdata('i1', 'X', 'A', 'A', 'one', 'true'),
                                 new inputdata('i2', 'X', '"><x', 'B', 'two', 'true'), '');
        doSubmitForm('', 'missing');
        doSubmitForm('', 'f');`);
    assert.deepStrictEqual(posted(page), ["pagedata", [["A", "one"]]]);
});

let failed = 0;
for (const [name, body] of cases) {
    try {
        body();
        console.log("ok   " + name);
    } catch (e) {
        failed++;
        console.log("FAIL " + name + "\n" + (e && e.stack ? e.stack : e));
    }
}
console.log(`${cases.length - failed} of ${cases.length} passed`);
process.exit(failed ? 1 : 0);
