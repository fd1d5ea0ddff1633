<?xml version="1.0" encoding="UTF-8"?>
<!--
  A label of the viewer page, made from the component definition of a Label that
  the plug-in completed with the attributes LabelName (the placed component's
  name), Height and Width (its size in pixels).

  The label is a DIV holding the definition's caption (its attribute Caption or
  Text, else its element Caption or Text). Height and Width enter the style only
  when they are decimal numbers (digits, one point, a leading minus). Every outside text is written through value-of
  or an attribute value template, serialised as XML, so "<", "&" and quotes
  always become references and the fragment can open neither markup nor a
  server-script block of the page.
-->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:output method="xml" omit-xml-declaration="yes" encoding="UTF-8" indent="no"/>

  <xsl:template match="/">
    <xsl:apply-templates select="*"/>
  </xsl:template>

  <xsl:template match="*">
    <xsl:variable name="width" select="string(@Width)"/>
    <xsl:variable name="height" select="string(@Height)"/>
    <xsl:variable name="widthIsNumber"
                  select="translate($width, '0123456789.-', '') = '' and string(number($width)) != 'NaN'"/>
    <xsl:variable name="heightIsNumber"
                  select="translate($height, '0123456789.-', '') = '' and string(number($height)) != 'NaN'"/>
    <DIV CLASS="PM-Label" ID="{@LabelName}_label">
      <xsl:attribute name="STYLE">
        <xsl:text>overflow:hidden;</xsl:text>
        <xsl:if test="$widthIsNumber">width:<xsl:value-of select="$width"/>px;</xsl:if>
        <xsl:if test="$heightIsNumber">height:<xsl:value-of select="$height"/>px;</xsl:if>
      </xsl:attribute>
      <xsl:choose>
        <xsl:when test="string-length(@Caption) &gt; 0"><xsl:value-of select="@Caption"/></xsl:when>
        <xsl:when test="string-length(@Text) &gt; 0"><xsl:value-of select="@Text"/></xsl:when>
        <xsl:when test="string-length(Caption) &gt; 0"><xsl:value-of select="Caption"/></xsl:when>
        <xsl:when test="string-length(Text) &gt; 0"><xsl:value-of select="Text"/></xsl:when>
        <xsl:otherwise>&#160;</xsl:otherwise>
      </xsl:choose>
    </DIV>
  </xsl:template>
</xsl:stylesheet>
