<?xml version="1.0" encoding="UTF-8"?>
<!--
  The header of an analysis application: a DIV with the application's title
  (the document element's attribute Title, Caption or Name, else its element
  Title or Caption) and, when it has one, its description.

  Every outside text is written through value-of, serialised as XML, so "<",
  "&" and quotes always become references and the fragment can open neither
  markup nor a server-script block of the page.
-->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:output method="xml" omit-xml-declaration="yes" encoding="UTF-8" indent="no"/>

  <xsl:template match="/">
    <xsl:apply-templates select="*"/>
  </xsl:template>

  <xsl:template match="*">
    <DIV CLASS="PM-ApplicationHeader" ID="ApplicationHeader">
      <SPAN CLASS="PM-ApplicationTitle">
        <xsl:choose>
          <xsl:when test="string-length(@Title) &gt; 0"><xsl:value-of select="@Title"/></xsl:when>
          <xsl:when test="string-length(@Caption) &gt; 0"><xsl:value-of select="@Caption"/></xsl:when>
          <xsl:when test="string-length(@Name) &gt; 0"><xsl:value-of select="@Name"/></xsl:when>
          <xsl:when test="string-length(Title) &gt; 0"><xsl:value-of select="Title"/></xsl:when>
          <xsl:when test="string-length(Caption) &gt; 0"><xsl:value-of select="Caption"/></xsl:when>
          <xsl:otherwise>&#160;</xsl:otherwise>
        </xsl:choose>
      </SPAN>
      <xsl:if test="string-length(@Description) &gt; 0">
        <SPAN CLASS="PM-ApplicationDescription"><xsl:value-of select="@Description"/></SPAN>
      </xsl:if>
    </DIV>
  </xsl:template>
</xsl:stylesheet>
