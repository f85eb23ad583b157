package Quorix::Template::Plugin::JSON;
use strict;
use warnings;
use base 'Template::Plugin';
use JSON::PP;
use QuorixReference;
sub new {
    my ($class, $context) = @_;
    $context->define_vmethod($_, json => \&QuorixReference::stringify) for qw(list hash);
    $context->define_vmethod(scalar => json => \&QuorixReference::json_str);
    return bless {}, $class;
}
sub stringify { shift; QuorixReference::stringify(@_ > 1 ? [@_] : $_[0]) }
sub parse { JSON::PP->new->decode($_[1]) }
1;
