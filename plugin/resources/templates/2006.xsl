<?xml version="1.0"?>
<!-- The data-source form of a report: the connection's data-source items
     (the provider shown, not editable), the choices among groups of items such
     as the cubes of the data source, and the buttons Update and Test. Input:
     the Properties document of the connection (or an Error document). Every
     text from the document lands escaped: the serializer escapes markup and
     attributes, and the "js" template escapes script strings. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
<xsl:output method="html" indent="yes" omit-xml-declaration="yes"/>

<xsl:variable name="link" select="/Properties/@link_url"/>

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
    pageData = new Array(<xsl:apply-templates select="Properties/*" mode="script"/>'');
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
<form name="cubeprop" method="post" target="target_frame" action="{$link}infoobject.zpg?action=-10005&amp;cmd=updatecube&amp;tab=cubeprop&amp;id={@AppID}">
<input type="hidden" name="xml" value=""/>
</form>
<form name="form" id="form" onsubmit="return false;">
<table border="0" cellspacing="0" cellpadding="3">
<xsl:apply-templates select="*" mode="form"/>
</table>
</form>
<table border="0" cellspacing="0" cellpadding="0" style="margin-left: 360px;">
<tr>
<td><img src="{$link}images/buttonl.gif" border="0" alt=""/></td>
<td class="clsButton" background="{$link}images/buttonm.gif" nowrap="nowrap"><a class="clsButton" href="javascript:doSubmitForm('','cubeprop')"><xsl:value-of select="@submit"/></a></td>
<td><img src="{$link}images/buttonr.gif" border="0" alt=""/></td>
<td>&#160;</td>
<td><img src="{$link}images/buttonl.gif" border="0" alt=""/></td>
<td class="clsButton" background="{$link}images/buttonm.gif" nowrap="nowrap"><a class="clsButton" href="javascript:doSubmitForm('TestConnection','cubeprop')"><xsl:value-of select="@test"/></a></td>
<td><img src="{$link}images/buttonr.gif" border="0" alt=""/></td>
</tr>
</table>
</xsl:template>

<!-- The data-source items as script objects, each followed by a comma; a
     choice as a group of radio data, each with the script objects of its items. -->
<xsl:template match="Item[not(@paramType = 'LOGON')]" mode="script">
<xsl:call-template name="script-item"/><xsl:text>, </xsl:text>
</xsl:template>
<xsl:template match="Choices" mode="script">
<xsl:text>new group('</xsl:text><xsl:call-template name="js"><xsl:with-param name="text" select="@selected"/></xsl:call-template>
<xsl:text>', new Array(</xsl:text>
<xsl:for-each select="Choice">
<xsl:text>new radiodata('choice</xsl:text><xsl:value-of select="count(preceding::Choice) + 1"/>
<xsl:text>', '</xsl:text><xsl:call-template name="js"><xsl:with-param name="text" select="../@paramName"/></xsl:call-template>
<xsl:text>', '</xsl:text><xsl:call-template name="js"><xsl:with-param name="text" select="@name"/></xsl:call-template>
<xsl:text>', new Array(</xsl:text><xsl:apply-templates select="*" mode="script"/><xsl:text>'')), </xsl:text>
</xsl:for-each>
<xsl:text>'')), </xsl:text>
</xsl:template>
<xsl:template match="*" mode="script"/>

<!-- The form's rows, in document order. -->
<xsl:template match="Item[not(@paramType = 'LOGON')]" mode="form">
<xsl:param name="indent" select="0"/>
<tr>
<td nowrap="nowrap" style="padding-left: {$indent}px;"><xsl:value-of select="@caption"/></td>
<td><xsl:call-template name="input"/></td>
</tr>
</xsl:template>
<xsl:template match="Item" mode="form"/>
<xsl:template match="Action" mode="form">
<tr><td colspan="2"><table border="0" cellspacing="0" cellpadding="0"><tr><td><xsl:apply-templates select="Else/node()"/></td></tr></table></td></tr>
</xsl:template>
<xsl:template match="Choices" mode="form">
<xsl:for-each select="Choice">
<xsl:variable name="id" select="concat('choice', count(preceding::Choice) + 1)"/>
<tr><td colspan="2" nowrap="nowrap"><input type="radio" name="{../@paramName}" id="{$id}" value="{@name}" onclick="InputChanged(this, '{$id}')"><xsl:if test="@name = ../@selected"><xsl:attribute name="checked">checked</xsl:attribute></xsl:if></input><label for="{$id}"><xsl:value-of select="@caption"/></label></td></tr>
<xsl:apply-templates select="*" mode="form"><xsl:with-param name="indent" select="25"/></xsl:apply-templates>
</xsl:for-each>
</xsl:template>
<xsl:template match="*" mode="form"/>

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
<xsl:if test="@paramType = 'PROVIDER'"><xsl:attribute name="disabled">disabled</xsl:attribute></xsl:if>
<xsl:if test="@value"><xsl:attribute name="value"><xsl:value-of select="@value"/></xsl:attribute></xsl:if>
</input>
</xsl:template>

<!-- new inputdata(id, paramType, paramName, 'caption', value, allowEmpty) -->
<xsl:template name="script-item">
<xsl:text>new inputdata('item</xsl:text><xsl:value-of select="count(preceding::Item) + 1"/>
<xsl:text>', '</xsl:text><xsl:call-template name="js"><xsl:with-param name="text" select="@paramType"/></xsl:call-template>
<xsl:text>', '</xsl:text><xsl:call-template name="js"><xsl:with-param name="text" select="@paramName"/></xsl:call-template>
<xsl:text>', '</xsl:text><xsl:call-template name="js"><xsl:with-param name="text" select="@caption"/></xsl:call-template>
<xsl:text>', '</xsl:text><xsl:call-template name="js"><xsl:with-param name="text" select="@value"/></xsl:call-template>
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
