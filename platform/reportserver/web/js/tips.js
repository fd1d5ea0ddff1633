// Tips: showTip(n) shows text n of tipsTable (js/helps.js) in the page's
// element "tooltip" beside the mouse; hideTip() hides it. A page without that
// element, or a tip number without text, shows nothing. The text is set as
// text, never as markup.
var tipMouseX = 0;
var tipMouseY = 0;

function trackTipMouse(event)
{
    tipMouseX = event.pageX;
    tipMouseY = event.pageY;
}

if (document.addEventListener) document.addEventListener("mousemove", trackTipMouse, false);

function tipElement()
{
    return document.getElementById ? document.getElementById("tooltip") : null;
}

function showTip(number)
{
    var element = tipElement();
    if (!element || typeof tipsTable == "undefined" || !tipsTable) return;
    var text = tipsTable[number];
    if (text == null || text === "") return;
    element.textContent = String(text);
    element.className = "clsTip";
    element.style.left = (tipMouseX + 12) + "px";
    element.style.top = (tipMouseY + 16) + "px";
    element.style.visibility = "visible";
}

function hideTip()
{
    var element = tipElement();
    if (element) element.style.visibility = "hidden";
}
