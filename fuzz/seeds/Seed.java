// A class that uses most of what a class file holds: constants of every width, a constant field, an
// interface, branches (a StackMapTable), an exception handler, a lambda (bootstrap methods) and, built with
// -g, the debugging attributes.
import java.util.function.IntUnaryOperator;

public class Seed implements Comparable<Seed> {
    static final long LIMIT = 1L << 40;
    private double weight = 0.75;
    private final String name;

    Seed(String name) {
        this.name = name;
    }

    public int compareTo(Seed other) {
        return Double.compare(weight, other.weight);
    }

    static int parse(String text) {
        try {
            return Integer.parseInt(text);
        } catch (NumberFormatException e) {
            return -1;
        }
    }

    public static void main(String[] args) {
        IntUnaryOperator twice = x -> x * 2;
        for (String arg : args) {
            int value = parse(arg);
            if (value > 0 && value < LIMIT) {
                System.out.println(twice.applyAsInt(value) + " " + new Seed(arg).name);
            }
        }
    }
}
