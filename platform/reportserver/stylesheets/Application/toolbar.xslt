<?xml version="1.0" encoding="UTF-8"?>
<!--
  A toolbar: a DIV with one button for each child element of the document
  element (a tool), labelled with the tool's Caption, Text or Name and carrying
  its ToolTip as the title and its Name and Command as data attributes, for the
  client scripts that bind the tools. A tool whose Enabled attribute is
  "False" is disabled.

  No outside text stands in script: the buttons carry no handlers of their own.
  Every outside text is written through value-of or an attribute value
  template, serialised as XML, so "<", "&" and quotes always become references
  and the fragment can open neither markup nor a server-script block of the
  page.
-->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:output method="xml" omit-xml-declaration="yes" encoding="UTF-8" indent="no"/>

  <xsl:template match="/">
    <xsl:apply-templates select="*"/>
  </xsl:template>

  <xsl:template match="/*">
    <DIV CLASS="PM-Toolbar" ID="ToolBar">
      <xsl:apply-templates select="*" mode="tool"/>
      <xsl:if test="not(*)">&#160;</xsl:if>
    </DIV>
  </xsl:template>

  <xsl:template match="*" mode="tool">
    <BUTTON TYPE="button" CLASS="PM-ToolbarButton" data-name="{@Name}" data-command="{@Command}">
      <xsl:if test="string-length(@ToolTip) &gt; 0">
        <xsl:attribute name="TITLE"><xsl:value-of select="@ToolTip"/></xsl:attribute>
      </xsl:if>
      <xsl:if test="@Enabled = 'False'">
        <xsl:attribute name="disabled">disabled</xsl:attribute>
      </xsl:if>
      <xsl:choose>
        <xsl:when test="string-length(@Caption) &gt; 0"><xsl:value-of select="@Caption"/></xsl:when>
        <xsl:when test="string-length(@Text) &gt; 0"><xsl:value-of select="@Text"/></xsl:when>
        <xsl:when test="string-length(@Name) &gt; 0"><xsl:value-of select="@Name"/></xsl:when>
        <xsl:otherwise>&#160;</xsl:otherwise>
      </xsl:choose>
    </BUTTON>
  </xsl:template>
</xsl:stylesheet>
