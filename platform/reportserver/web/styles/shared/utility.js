// Small helpers shared by the console's form pages (kmxhelper.js uses them).

// The element of this page with the id; null when there is none.
function pageElement(id)
{
    return document.getElementById ? document.getElementById(id) : null;
}

// What a form element holds: "true" or "false" for a check box, its value otherwise.
function elementValue(element)
{
    if (!element) return "";
    if (element.type == "checkbox") return element.checked ? "true" : "false";
    return element.value == null ? "" : String(element.value);
}

// The XML text of a document with the root element "pagedata" whose attributes
// are the given [name, value] pairs, in order. The document is built with the
// DOM and serialized by the browser, so every value is escaped as XML wants.
// A name that cannot be an XML attribute name is left out.
function pageDataXml(pairs)
{
    var doc = document.implementation.createDocument(null, "pagedata", null);
    var root = doc.documentElement;
    for (var i = 0; i < pairs.length; i++) {
        try {
            root.setAttribute(String(pairs[i][0]), String(pairs[i][1]));
        } catch (e) {
            // not an XML name: such an item cannot be posted in this form
        }
    }
    return new XMLSerializer().serializeToString(doc);
}
