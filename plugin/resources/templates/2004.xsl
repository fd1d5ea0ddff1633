<?xml version="1.0"?>
<!-- The data-source logon form of a report: how users log on to its OLAP data
     source (prompted, not prompted, or with the credentials saved in the
     connection) and the logon items. Input: the Properties document of the
     connection (or an Error document). Every text from the document lands
     escaped: the serializer escapes markup and attributes, and the "js"
     template escapes script strings. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
<xsl:output method="html" indent="yes" omit-xml-declaration="yes"/>

<xsl:variable name="link" select="/Properties/@link_url"/>
<xsl:variable name="saved" select="/Properties/@AuthenticationType = 'atUseSavedCredentials'"/>

<xsl:template match="/">
<html>
<head>
<meta http-equiv="Content-Type" content="text/html; charset=utf-8"/>
<link rel="stylesheet" type="text/css" href="{$link}css/default.css"/>
<xsl:if test="Properties">
<script type="text/javascript" src="{$link}js/helps.js"></script>
<script type="text/javascript" src="{$link}js/tips.js"></script>
<script type="text/javascript" src="/styles/shared/kmxhelper.js"></script>
<script type="text/javascript" src="/styles/shared/utility.js"></script>
<script type="text/javascript">
window.onload = initialize;
var pageData;
RequiredInput = '<xsl:call-template name="js"><xsl:with-param name="text" select="Properties/@requiredInput"/></xsl:call-template>';
function exceptOnlyChanged() { return false; }
function initialize()
{
    var specifics = new Array(<xsl:apply-templates select="Properties/*" mode="script"/>'');
    var tabItem = new inputdata('analysislogon', 'no type', 'tab', "", 'datasource_logon_tab', 'true');
    tabItem.valueChanged = true;
    var removeCred = RemoveCreditials(specifics);
    specifics[specifics.length - 1] = tabItem;
    removeCred[removeCred.length - 1] = tabItem;
    pageData = new group('pxn', new Array(
        new radiodata('atDoNotPromptForCredentials', 'AuthenticationType', 'atDoNotPromptForCredentials', removeCred),
        new radiodata('atPromptForCredentials', 'AuthenticationType', 'atPromptForCredentials', removeCred),
        new radiodata('atUseSavedCredentials', 'AuthenticationType', 'atUseSavedCredentials', specifics)));
    var chosen = document.forms['form'].elements['<xsl:call-template name="js"><xsl:with-param name="text" select="Properties/@AuthenticationType"/></xsl:call-template>'];
    if (chosen) chosen.click();
}
</script>
</xsl:if>
</head>
<body id="mainElement" style="margin: 0px;" leftmargin="0" topmargin="0" marginwidth="0" marginheight="0">
<div id="tooltip" style="position: absolute; visibility: hidden; z-index: 99;"></div>
<xsl:apply-templates select="Properties|Error"/>
</body>
</html>
</xsl:template>

<xsl:template match="Error">
<table border="0" cellspacing="0" cellpadding="5">
<tr>
<td valign="top"><img src="{$link}images/error.gif" border="0" alt=""/></td>
<td><p class="clsError"><xsl:value-of select="@caption"/></p></td>
</tr>
</table>
</xsl:template>

<xsl:template match="Properties">
<form name="logonprop" method="post" target="target_frame" action="{$link}infoobject.zpg?action=-10005&amp;cmd=updatecube&amp;tab=odbologon&amp;id={@AppID}">
<input type="hidden" name="xml" value=""/>
</form>
<form name="form" id="form" onsubmit="return false;">
<table border="0" cellspacing="0" cellpadding="3">
<xsl:if test="@pxn">
<tr><td nowrap="nowrap"><input type="radio" name="RequiredLogon" id="atDoNotPromptForCredentials" value="atDoNotPromptForCredentials" onclick="InputChanged(this, 'atDoNotPromptForCredentials')"/><label for="atDoNotPromptForCredentials"><xsl:value-of select="@pxn"/></label></td></tr>
</xsl:if>
<tr><td nowrap="nowrap"><input type="radio" name="RequiredLogon" id="atPromptForCredentials" value="atPromptForCredentials" onclick="InputChanged(this, 'atPromptForCredentials')"/><label for="atPromptForCredentials"><xsl:value-of select="@secondary"/></label></td></tr>
<tr><td nowrap="nowrap"><input type="radio" name="RequiredLogon" id="atUseSavedCredentials" value="atUseSavedCredentials" onclick="InputChanged(this, 'atUseSavedCredentials')"/><label for="atUseSavedCredentials"><xsl:value-of select="@specific"/></label></td></tr>
</table>
<table border="0" cellspacing="0" cellpadding="3" style="margin-left: 25px;">
<xsl:apply-templates select="*" mode="form"/>
</table>
</form>
<table border="0" cellspacing="0" cellpadding="0" style="margin-left: 25px;">
<tr>
<td><img src="{$link}images/buttonl.gif" border="0" alt=""/></td>
<td class="clsButton" background="{$link}images/buttonm.gif" nowrap="nowrap"><a class="clsButton" href="javascript:doSubmitForm('','logonprop')"><xsl:value-of select="@submit"/></a></td>
<td><img src="{$link}images/buttonr.gif" border="0" alt=""/></td>
</tr>
</table>
</xsl:template>

<!-- The logon items as script objects, each followed by a comma. -->
<xsl:template match="Item[@paramType = 'LOGON']" mode="script">
<xsl:call-template name="script-item"/><xsl:text>, </xsl:text>
</xsl:template>
<xsl:template match="Choices" mode="script">
<xsl:apply-templates select="Choice[@name = current()/@selected]/*" mode="script"/>
</xsl:template>
<xsl:template match="*" mode="script"/>

<!-- The logon items as rows of the form, in document order. -->
<xsl:template match="Item[@paramType = 'LOGON']" mode="form">
<tr>
<td nowrap="nowrap"><xsl:value-of select="@caption"/></td>
<td><xsl:call-template name="input"/></td>
</tr>
</xsl:template>
<xsl:template match="Item" mode="form"/>
<xsl:template match="Choices" mode="form">
<xsl:apply-templates select="Choice[@name = current()/@selected]/*" mode="form"/>
</xsl:template>
<!-- An action (such as the note on why the cubes cannot be listed) is a row
     of the text of its Else element, as text. -->
<xsl:template match="Action" mode="form">
<tr><td colspan="2"><xsl:for-each select="Else"><xsl:value-of select="."/></xsl:for-each></td></tr>
</xsl:template>
<xsl:template match="*" mode="form">
<tr><td colspan="2"><xsl:value-of select="name()"/></td></tr>
</xsl:template>

<xsl:template name="input">
<input name="{@paramName}" id="{concat('item', count(preceding::Item) + 1)}" onchange="InputChanged(this, '{concat('item', count(preceding::Item) + 1)}')">
<xsl:attribute name="type">
<xsl:choose>
<xsl:when test="@type = 'PASSWORD'">password</xsl:when>
<xsl:when test="@type = 'FILENAME'">file</xsl:when>
<xsl:when test="@type = 'BOOLEAN'">checkbox</xsl:when>
<xsl:otherwise>text</xsl:otherwise>
</xsl:choose>
</xsl:attribute>
<xsl:if test="@value and $saved"><xsl:attribute name="value"><xsl:value-of select="@value"/></xsl:attribute></xsl:if>
</input>
</xsl:template>

<!-- new inputdata(id, paramType, paramName, "caption", value, allowEmpty) -->
<xsl:template name="script-item">
<xsl:text>new inputdata('item</xsl:text><xsl:value-of select="count(preceding::Item) + 1"/>
<xsl:text>', '</xsl:text><xsl:call-template name="js"><xsl:with-param name="text" select="@paramType"/></xsl:call-template>
<xsl:text>', '</xsl:text><xsl:call-template name="js"><xsl:with-param name="text" select="@paramName"/></xsl:call-template>
<xsl:text>', "</xsl:text><xsl:call-template name="js"><xsl:with-param name="text" select="@caption"/></xsl:call-template>
<xsl:text>", '</xsl:text><xsl:call-template name="js"><xsl:with-param name="text" select="@value"/></xsl:call-template>
<xsl:text>', '</xsl:text><xsl:call-template name="js"><xsl:with-param name="text" select="@allowEmpty"/></xsl:call-template>
<xsl:text>')</xsl:text>
</xsl:template>

<!-- A text for a script string in single or double quotes: backslash, quotes,
     line breaks, U+2028 and U+2029, and the characters that could end the script
     element ("<", ">", "&") are escaped. Long texts are halved first, so that
     the recursion stays shallow. -->
<xsl:template name="js">
<xsl:param name="text"/>
<xsl:choose>
<xsl:when test="string-length($text) &gt; 32">
<xsl:variable name="half" select="floor(string-length($text) div 2)"/>
<xsl:call-template name="js"><xsl:with-param name="text" select="substring($text, 1, $half)"/></xsl:call-template>
<xsl:call-template name="js"><xsl:with-param name="text" select="substring($text, $half + 1)"/></xsl:call-template>
</xsl:when>
<xsl:otherwise><xsl:call-template name="js-characters"><xsl:with-param name="text" select="$text"/></xsl:call-template></xsl:otherwise>
</xsl:choose>
</xsl:template>

<xsl:template name="js-characters">
<xsl:param name="text"/>
<xsl:if test="$text != ''">
<xsl:variable name="c" select="substring($text, 1, 1)"/>
<xsl:choose>
<xsl:when test="$c = '\'">\\</xsl:when>
<xsl:when test="$c = &quot;'&quot;">\'</xsl:when>
<xsl:when test="$c = '&quot;'">\"</xsl:when>
<xsl:when test="$c = '&#10;'">\n</xsl:when>
<xsl:when test="$c = '&#13;'">\r</xsl:when>
<xsl:when test="$c = '&#x2028;'">\u2028</xsl:when>
<xsl:when test="$c = '&#x2029;'">\u2029</xsl:when>
<xsl:when test="$c = '&lt;'">\u003C</xsl:when>
<xsl:when test="$c = '&gt;'">\u003E</xsl:when>
<xsl:when test="$c = '&amp;'">\u0026</xsl:when>
<xsl:otherwise><xsl:value-of select="$c"/></xsl:otherwise>
</xsl:choose>
<xsl:call-template name="js-characters"><xsl:with-param name="text" select="substring($text, 2)"/></xsl:call-template>
</xsl:if>
</xsl:template>

</xsl:stylesheet>
