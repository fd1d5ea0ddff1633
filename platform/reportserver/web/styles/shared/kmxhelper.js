// The page data of the console's form pages: the items of a form
// (inputdata), radio-button choices that bring their own items (radiodata) and
// groups of choices (group). A page keeps its data in the global pageData (one
// object, or an array of objects in which anything else, such as the empty
// string that closes a list, is skipped), reports each change with
// InputChanged, and posts the data with doSubmitForm. Uses utility.js.

// One item of a form: id of its element, parameter type and name, caption,
// value, and whether it may stay empty ("true" or "false").
function inputdata(id, paramType, paramName, caption, value, allowEmpty)
{
    this.id = String(id);
    this.paramType = String(paramType);
    this.paramName = String(paramName);
    this.caption = String(caption);
    this.value = value == null ? "" : String(value);
    this.allowEmpty = String(allowEmpty).toLowerCase() == "true";
    this.valueChanged = false;
}
inputdata.prototype.find = function (id) { return this.id == id ? this : null; };
inputdata.prototype.collect = function (pairs, all)
{
    if (this.valueChanged || all) pairs.push([this.paramName, this.value]);
};
inputdata.prototype.missing = function ()
{
    // The value as the page shows it now, when its element is there.
    var element = pageElement(this.id);
    var value = element && element.type != "checkbox" ? elementValue(element) : this.value;
    return !this.allowEmpty && value === "" ? this : null;
};

// A radio button (element id) that sets the field name to value when chosen,
// and whose items count only while it is chosen.
function radiodata(id, name, value, items)
{
    this.id = String(id);
    this.name = String(name);
    this.value = String(value);
    this.items = items || new Array();
    var element = pageElement(this.id);
    this.selected = element ? element.checked == true : false;
}
radiodata.prototype.find = function (id)
{
    return this.id == id ? this : findPageData(this.items, id);
};
radiodata.prototype.collect = function (pairs, all)
{
    if (!this.selected) return;
    pairs.push([this.name, this.value]);
    collectPageData(this.items, pairs, all);
};
radiodata.prototype.missing = function ()
{
    return this.selected ? missingPageData(this.items) : null;
};

// A group of choices (radiodata) and items: choosing one radiodata of the
// group unchooses the others.
function group(name, items)
{
    this.name = String(name);
    this.items = items || new Array();
}
group.prototype.find = function (id) { return findPageData(this.items, id); };
group.prototype.collect = function (pairs, all) { collectPageData(this.items, pairs, all); };
group.prototype.missing = function () { return missingPageData(this.items); };
group.prototype.choose = function (choice)
{
    for (var i = 0; i < this.items.length; i++)
        if (this.items[i] instanceof radiodata) this.items[i].selected = this.items[i] === choice;
};

function pageDataList(data)
{
    if (data == null) return new Array();
    return data instanceof Array ? data : new Array(data);
}

function isPageDataObject(entry)
{
    return entry instanceof inputdata || entry instanceof radiodata || entry instanceof group;
}

function findPageData(data, id)
{
    var list = pageDataList(data);
    for (var i = 0; i < list.length; i++) {
        if (!isPageDataObject(list[i])) continue;
        var found = list[i].find(id);
        if (found) return found;
    }
    return null;
}

// The group that holds the choice directly, searched through the data.
function groupOf(data, choice)
{
    var list = pageDataList(data);
    for (var i = 0; i < list.length; i++) {
        var entry = list[i];
        if (entry instanceof group) {
            for (var k = 0; k < entry.items.length; k++)
                if (entry.items[k] === choice) return entry;
            var inner = groupOf(entry.items, choice);
            if (inner) return inner;
        } else if (entry instanceof radiodata) {
            var nested = groupOf(entry.items, choice);
            if (nested) return nested;
        }
    }
    return null;
}

function collectPageData(data, pairs, all)
{
    var list = pageDataList(data);
    for (var i = 0; i < list.length; i++)
        if (isPageDataObject(list[i])) list[i].collect(pairs, all);
}

function missingPageData(data)
{
    var list = pageDataList(data);
    for (var i = 0; i < list.length; i++) {
        if (!isPageDataObject(list[i])) continue;
        var missing = list[i].missing();
        if (missing) return missing;
    }
    return null;
}

// The items without the user's credentials (the items named USER, PWD or
// PASSWD); everything else, the list's closing entry included, stays in order.
function RemoveCreditials(items)
{
    var kept = new Array();
    var list = pageDataList(items);
    for (var i = 0; i < list.length; i++) {
        var entry = list[i];
        if (entry instanceof inputdata) {
            var name = entry.paramName.toUpperCase();
            if (name == "USER" || name == "PWD" || name == "PASSWD") continue;
        }
        kept.push(entry);
    }
    return kept;
}

// The element with that id changed: an item takes its value, a radio button
// becomes the chosen one of its group.
function InputChanged(element, id)
{
    if (typeof pageData == "undefined") return;
    var entry = findPageData(pageData, id);
    if (!entry) return;
    if (entry instanceof radiodata) {
        var owner = groupOf(pageData, entry);
        if (owner) owner.choose(entry);
        else entry.selected = true;
    } else if (entry instanceof inputdata) {
        entry.value = elementValue(element);
        entry.valueChanged = true;
    }
}

// Posts the page data through the form named formName: its hidden field "xml"
// receives the XML text of what the user changed (every item when the page's
// exceptOnlyChanged() says so), with test="true" for the action word
// "TestConnection". An item that must not stay empty and is empty stops it
// with the page's RequiredInput text and the item's caption.
function doSubmitForm(action, formName)
{
    var form = document.forms[formName];
    if (!form || !form.elements["xml"]) return false;
    var data = typeof pageData == "undefined" ? null : pageData;
    var missing = missingPageData(data);
    if (missing) {
        var required = typeof RequiredInput == "undefined" ? "" : String(RequiredInput);
        alert(required + " " + missing.caption);
        var element = pageElement(missing.id);
        if (element && element.focus) element.focus();
        return false;
    }
    var all = typeof exceptOnlyChanged == "function" && exceptOnlyChanged() == true;
    var pairs = new Array();
    if (action == "TestConnection") pairs.push(["test", "true"]);
    collectPageData(data, pairs, all);
    form.elements["xml"].value = pageDataXml(pairs);
    form.submit();
    return true;
}
