<?xml version="1.0" encoding="UTF-8"?>
<!--
  A transition button of the viewer page, made from the component definition of
  a TransitionButtonCtl that the plug-in completed with the attributes
  PagePosition (the target page's number), ApplicationURL (the link to the
  report's view page), SourceViewpoint and project (the report's id).

  The button goes to ApplicationURL with "Page" set to PagePosition. The URL
  stands in an attribute of its own and the click handler is a constant that
  reads it from there, so no outside text ever stands in script. A URL with a
  scheme other than http or https (javascript:, data:, ...), or a position that
  is not a whole number, gives a disabled button without a link.

  Every outside text is written through value-of or an attribute value
  template and the output is serialised as XML: "<", "&" and quotes of texts
  and attribute values always become references (the HTML serialiser would
  leave "<" raw in some attributes), so the fragment can open neither markup
  nor a server-script block of the page it is placed in.
-->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:output method="xml" omit-xml-declaration="yes" encoding="UTF-8" indent="no"/>

  <xsl:template match="/">
    <xsl:apply-templates select="*"/>
  </xsl:template>

  <xsl:template match="*">
    <xsl:variable name="url" select="string(@ApplicationURL)"/>
    <xsl:variable name="position" select="string(@PagePosition)"/>
    <xsl:variable name="beforeColon" select="substring-before($url, ':')"/>
    <xsl:variable name="hasScheme"
                  select="contains($url, ':') and not(contains($beforeColon, '/'))
                          and not(contains($beforeColon, '?')) and not(contains($beforeColon, '#'))"/>
    <xsl:variable name="scheme"
                  select="translate($beforeColon, 'ABCDEFGHIJKLMNOPQRSTUVWXYZ', 'abcdefghijklmnopqrstuvwxyz')"/>
    <xsl:variable name="urlAllowed"
                  select="string-length($url) &gt; 0 and (not($hasScheme) or $scheme = 'http' or $scheme = 'https')"/>
    <xsl:variable name="positionAllowed"
                  select="string-length($position) &gt; 0 and string(number($position)) = $position
                          and floor(number($position)) = number($position)"/>
    <BUTTON TYPE="button" CLASS="PM-TransitionButton" ID="{@Name}_button">
      <xsl:if test="string-length(@PageToGoto) &gt; 0">
        <xsl:attribute name="TITLE"><xsl:value-of select="@PageToGoto"/></xsl:attribute>
      </xsl:if>
      <xsl:choose>
        <xsl:when test="$urlAllowed and $positionAllowed">
          <xsl:attribute name="data-url">
            <xsl:value-of select="$url"/>
            <xsl:choose>
              <xsl:when test="contains($url, '?')">&amp;</xsl:when>
              <xsl:otherwise>?</xsl:otherwise>
            </xsl:choose>
            <xsl:text>Page=</xsl:text>
            <xsl:value-of select="$position"/>
          </xsl:attribute>
          <xsl:attribute name="data-viewpoint"><xsl:value-of select="@SourceViewpoint"/></xsl:attribute>
          <xsl:attribute name="data-project"><xsl:value-of select="@project"/></xsl:attribute>
          <xsl:attribute name="onclick">window.location.href = this.getAttribute('data-url');</xsl:attribute>
        </xsl:when>
        <xsl:otherwise>
          <xsl:attribute name="disabled">disabled</xsl:attribute>
        </xsl:otherwise>
      </xsl:choose>
      <xsl:call-template name="caption"/>
    </BUTTON>
  </xsl:template>

  <!-- The definition's own caption: its attribute Caption or Text, else its element Caption or Text,
       else the target page's title; a no-break space when there is none, so the element is never empty. -->
  <xsl:template name="caption">
    <xsl:choose>
      <xsl:when test="string-length(@Caption) &gt; 0"><xsl:value-of select="@Caption"/></xsl:when>
      <xsl:when test="string-length(@Text) &gt; 0"><xsl:value-of select="@Text"/></xsl:when>
      <xsl:when test="string-length(Caption) &gt; 0"><xsl:value-of select="Caption"/></xsl:when>
      <xsl:when test="string-length(Text) &gt; 0"><xsl:value-of select="Text"/></xsl:when>
      <xsl:when test="string-length(@PageToGoto) &gt; 0"><xsl:value-of select="@PageToGoto"/></xsl:when>
      <xsl:otherwise>&#160;</xsl:otherwise>
    </xsl:choose>
  </xsl:template>
</xsl:stylesheet>
